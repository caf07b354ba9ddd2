#pragma once
// How long to wait before trying an upload again.

#include <chrono>

#include "logging/logger.h"

namespace kestrovan::upload {

/// 2^currentRetry seconds capped at `maxRetryDelay`, plus a random jitter of 0 to 999 ms.
/// When the random source fails the failure is logged to `log` and the jitter is 0.
std::chrono::nanoseconds calculateWait(std::chrono::nanoseconds maxRetryDelay, int currentRetry,
                                       const logging::Logger& log);

}  // namespace kestrovan::upload
