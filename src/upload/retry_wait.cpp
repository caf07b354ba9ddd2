/*
 * Draws a whole number of milliseconds below 1000, falling back to zero so that a failed draw
 * costs the spread and not the retry.
 */
#include "upload/retry_wait.h"

#include <cstdint>

#include "random/secure_random.h"

namespace kestrovan::upload {

std::chrono::milliseconds drawJitter(const logging::Logger& log) {
  if (auto jitter = random::uniformBelow(1000); jitter.ok()) {
    return std::chrono::milliseconds(static_cast<std::int64_t>(*jitter));
  }
  log.error().send("Error converting random bytes to integer while calculating retry wait");
  return std::chrono::milliseconds(0);
}

}  // namespace kestrovan::upload
