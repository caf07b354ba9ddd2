#pragma once
// The course of one file's upload, decided from its record and what just happened: a pure
// function, so that every path is tested without a network and with a made-up clock.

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

/// What one upload's record says of its course so far.
struct UploadRecord {
  /// Attempts sent so far.
  int attempts = 0;
};

/// The upload's file is open: the first attempt may go.
struct Opened {};
/// An attempt's answer came with `status`, or nothing for a transport error; `wait` is the
/// jittered wait that would follow a retryable one (calculateWait).
struct Answered {
  std::optional<long> status;
  std::chrono::nanoseconds wait{};
  Clock::time_point now;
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

UploadAction decide(const UploadRecord& record, const UploadEvent& event);

}  // namespace kestrovan::upload
