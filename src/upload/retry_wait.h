#pragma once
// The jitter added to a retry's back-off (upload_step.h), drawn from the kernel's CSPRNG so that
// uploads refused together do not come back together.

#include <chrono>

#include "logging/logger.h"

namespace kestrovan::upload {

/// 0 to 999 ms, uniformly. When the random source fails the failure is logged to `log` and the
/// jitter is 0.
std::chrono::milliseconds drawJitter(const logging::Logger& log);

}  // namespace kestrovan::upload
