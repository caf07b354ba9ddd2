/*
 * Sends one file's upload in a loop of at most three attempts, building a new request each time
 * because send() is given the previous one by move. A transport error or a status outside the
 * retry list returns at once; a listed status sleeps and goes round again. When the attempts run
 * out, the last response is returned as an ok Result, so the caller cannot take ok() to mean that
 * the service accepted the file.
 */
#include "upload/retry.h"

#include <algorithm>
#include <array>
#include <utility>

#include "http/client.h"
#include "logging/verbose.h"
#include "posix/stop_signals.h"
#include "upload/descriptions.h"
#include "upload/request.h"
#include "upload/retry_wait.h"

namespace kestrovan::upload {
namespace {

constexpr long kTooManyRequests = 429;
constexpr std::array<long, 5> kRetryStatuses = {kTooManyRequests, 500, 502, 503, 504};
constexpr int kMaxAttempts = 3;
constexpr std::chrono::nanoseconds kMaxRetryDelay = std::chrono::seconds(5);

}  // namespace

const Error ErrAlreadyLogged("already logged");

Result<http::Response> retryableFetch(int file, const std::string& filePath, const std::string& uploadEndpoint,
                                      const std::string& apiKey, const std::string& version,
                                      std::chrono::nanoseconds attemptTimeout, const Sharing& sharing) {
  http::ClientSettings clientSettings = http::ClientSettings::fromEnvironment("kestrovan-cli/" + version);
  clientSettings.attemptTimeout = attemptTimeout;
  clientSettings.loop = sharing.loop;
  // A stop signal abandons the upload in flight; its result is not written.
  clientSettings.abandon = [] { return posix::stopSignal().has_value(); };
  if (logging::verbose()) {
    // Capturing by reference works because filePath belongs to the caller and outlives the client,
    // which is local to this call.
    clientSettings.describe = [&filePath](const std::string& line) { logging::describe(filePath + ": " + line); };
  }
  const http::Client client(std::move(clientSettings));
  // The loop has no condition of its own: it ends only through the returns inside it.
  for (int attempt = 1;; ++attempt) {
    std::optional<http::Request> request = getUploadRequest(file, filePath, uploadEndpoint, apiKey, version);
    if (!request) return ErrAlreadyLogged;
    const auto started = std::chrono::steady_clock::now();
    Result<http::Response> answer = client.send(std::move(*request));
    if (logging::verbose()) {
      logging::describe(attemptDescription(filePath, attempt, answer, std::chrono::steady_clock::now() - started));
    }
    if (!answer.ok()) return answer;
    const long status = answer->status;
    if (std::find(kRetryStatuses.begin(), kRetryStatuses.end(), status) == kRetryStatuses.end()) return answer;
    // The wait follows every retryable answer, the last one included.
    const std::chrono::nanoseconds wait = calculateWait(kMaxRetryDelay, attempt - 1);
    if (logging::verbose()) logging::describe(waitDescription(filePath, status, wait, attempt == kMaxAttempts));
    // The hold is placed before this upload sleeps, so that it covers the same wait instead of
    // starting after it.
    if (status == kTooManyRequests && sharing.gate != nullptr) {
      sharing.gate->holdUntil(StartGate::Clock::now() + wait);
    }
    // The sleep is the left operand, so it also runs on the third attempt; swapping the two would
    // skip that last wait. When it reports false, the answer in hand is returned without another
    // attempt.
    if (!posix::sleepUnlessStopped(wait) || attempt == kMaxAttempts) return answer;
  }
}

}  // namespace kestrovan::upload
