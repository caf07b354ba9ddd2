#include "upload/retry_wait.h"

#include <algorithm>
#include <cmath>

#include "logging/logger.h"
#include "random/secure_random.h"

namespace kestrovan::upload {

std::chrono::nanoseconds calculateWait(std::chrono::nanoseconds maxRetryDelay, int currentRetry,
                                       const logging::Logger& log) {
  std::chrono::milliseconds jitterDuration{0};
  if (auto jitter = random::uniformBelow(1000); jitter.ok()) {
    jitterDuration = std::chrono::milliseconds(static_cast<std::int64_t>(*jitter));
  } else {
    log.error().send("Error converting random bytes to integer while calculating retry wait");
  }
  const double exponentialBackoff = std::pow(2.0, currentRetry) * 1e9;
  const auto backoffDuration = static_cast<std::int64_t>(exponentialBackoff);
  const double capped = std::min(static_cast<double>(maxRetryDelay.count()), static_cast<double>(backoffDuration));
  return std::chrono::nanoseconds(static_cast<std::int64_t>(capped)) + jitterDuration;
}

}  // namespace kestrovan::upload
