#include "upload/retry.h"

#include <algorithm>
#include <array>
#include <utility>

#include "http/client.h"
#include "upload/request.h"
#include "logging/verbose.h"
#include "posix/stop_signals.h"
#include "upload/descriptions.h"
#include "upload/retry_wait.h"

namespace kestrovan::upload {
namespace {

constexpr long kTooManyRequests = 429;
constexpr std::array<long, 5> kRetryStatuses = {kTooManyRequests, 500, 502, 503, 504};
constexpr int kMaxAttempts = 3;
constexpr std::chrono::nanoseconds kMaxRetryDelay = std::chrono::seconds(5);

}  // namespace

std::optional<Result<http::Response>> retryableFetch(int file, const std::string& filePath,
                                                     const std::string& uploadEndpoint, const std::string& apiKey,
                                                     const std::string& version,
                                                     std::chrono::nanoseconds attemptTimeout, const Sharing& sharing) {
  http::ClientSettings clientSettings = http::ClientSettings::fromEnvironment("kestrovan-cli/" + version);
  clientSettings.attemptTimeout = attemptTimeout;
  clientSettings.loop = sharing.loop;
  // A stop signal abandons the upload in flight; its result is not written.
  clientSettings.abandon = [] { return posix::stopSignal().has_value(); };
  if (logging::verbose()) {
    clientSettings.describe = [&filePath](const std::string& line) { logging::describe(filePath + ": " + line); };
  }
  const http::Client client(std::move(clientSettings));
  std::optional<Result<http::Response>> last;
  for (int currentRetry = 0; currentRetry < kMaxAttempts; ++currentRetry) {
    std::optional<http::Request> request = getUploadRequest(file, filePath, uploadEndpoint, apiKey, version);
    if (!request) return std::nullopt;
    const auto started = std::chrono::steady_clock::now();
    last = client.send(std::move(*request));
    if (logging::verbose()) {
      logging::describe(attemptDescription(filePath, currentRetry + 1, *last, std::chrono::steady_clock::now() - started));
    }
    if (!last->ok()) return last;
    const long status = last->value().status;
    if (std::find(kRetryStatuses.begin(), kRetryStatuses.end(), status) == kRetryStatuses.end()) return last;
    // The wait follows every retryable answer, the last one included.
    const std::chrono::nanoseconds wait = calculateWait(kMaxRetryDelay, currentRetry);
    if (logging::verbose()) logging::describe(waitDescription(filePath, status, wait, currentRetry + 1 == kMaxAttempts));
    if (status == kTooManyRequests && sharing.gate != nullptr) {
      sharing.gate->holdUntil(StartGate::Clock::now() + wait);
    }
    if (!posix::sleepUnlessStopped(wait)) return last;
  }
  return last;
}

}  // namespace kestrovan::upload
