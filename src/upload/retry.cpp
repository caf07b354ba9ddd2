#include "upload/retry.h"

#include <algorithm>
#include <array>
#include <utility>

#include "http/client.h"
#include "upload/request.h"
#include "posix/stop_signals.h"
#include "upload/retry_wait.h"

namespace kestrovan::upload {
namespace {

constexpr long kTooManyRequests = 429;
constexpr std::array<long, 5> kRetryStatuses = {kTooManyRequests, 500, 502, 503, 504};
constexpr int kMaxRetries = 3;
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
  const http::Client client(std::move(clientSettings));
  std::optional<Result<http::Response>> last;
  for (int currentRetry = 0; currentRetry < kMaxRetries; ++currentRetry) {
    std::optional<http::Request> request = getUploadRequest(file, filePath, uploadEndpoint, apiKey, version);
    if (!request) return std::nullopt;
    last = client.send(std::move(*request));
    if (!last->ok()) return last;
    const long status = last->value().status;
    if (std::find(kRetryStatuses.begin(), kRetryStatuses.end(), status) == kRetryStatuses.end()) return last;
    // The wait follows every retryable answer, the last one included.
    const std::chrono::nanoseconds wait = calculateWait(kMaxRetryDelay, currentRetry);
    if (status == kTooManyRequests && sharing.gate != nullptr) {
      sharing.gate->holdUntil(StartGate::Clock::now() + wait);
    }
    if (!posix::sleepUnlessStopped(wait)) return last;
  }
  return last;
}

}  // namespace kestrovan::upload
