#pragma once
// The retry policy, whole: which answers are tried again, how often, how long the back-off is,
// when a 429 holds new uploads back, and when an upload gives up. A pure function of the
// upload's record, what just happened, the time and a jitter, so that every path is a row of a
// table test on a made-up clock.

#include <chrono>
#include <optional>
#include <variant>

namespace kestrovan::upload {

using Clock = std::chrono::steady_clock;

/// Attempts per file: the first and two more while the service is overloaded or failing.
inline constexpr int kMaxAttempts = 3;
/// The statuses that are waited on and tried again; a 429's wait also holds back new uploads.
inline constexpr long kTooManyRequests = 429;
bool isRetryable(long status);
/// The back-off after attempt `attempts` (from 1): 1, 2, 4 s..., at most kMaxRetryDelay, plus `jitter`.
inline constexpr std::chrono::seconds kMaxRetryDelay{5};
std::chrono::nanoseconds retryWait(int attempts, std::chrono::milliseconds jitter);

/// What one upload's record says of its course so far.
struct UploadRecord {
  /// Attempts sent so far.
  int attempts = 0;
};

/// The upload's file is open: the first attempt may go.
struct Opened {};
/// An attempt's answer came with `status`, or nothing for a transport error.
struct Answered {
  std::optional<long> status;
};
/// The wait after a retryable answer is over.
struct WaitOver {};
using UploadEvent = std::variant<Opened, Answered, WaitOver>;

/// Send the next attempt.
struct SendAttempt {};
/// Wait until `until` before going on; `holdStarts`: no new upload starts before then either.
struct WaitUntil {
  Clock::time_point until;
  bool holdStarts = false;
};
/// The upload is over with the last answer (or transport error), which is reported.
struct Report {};
using UploadAction = std::variant<SendAttempt, WaitUntil, Report>;

/// The next step after `event`, at `now`; `jitter` (0 to 999 ms, drawn by the caller) is added to
/// a back-off.
UploadAction decide(const UploadRecord& record, const UploadEvent& event, Clock::time_point now,
                    std::chrono::milliseconds jitter);

}  // namespace kestrovan::upload
