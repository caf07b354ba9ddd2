/*
 * Holds the retry rules as functions that neither sleep nor send: the time and the jitter come in
 * as arguments, and decide() only names the next action for the caller to carry out.
 */
#include "upload/upload_step.h"

#include <algorithm>
#include <array>

namespace kestrovan::upload {

bool isRetryable(long status) {
  constexpr std::array<long, 5> kRetryStatuses = {kTooManyRequests, 500, 502, 503, 504};
  return std::ranges::find(kRetryStatuses, status) != kRetryStatuses.end();
}

std::chrono::nanoseconds retryWait(int attempts, std::chrono::milliseconds jitter) {
  // Doubling stops at the cap, long before the shift could overflow.
  const int doublings = std::clamp(attempts - 1, 0, 8);
  // Attempts 1, 2 and 3 give 0, 1 and 2 doublings, so 1, 2 and 4 seconds before the cap applies.
  const std::chrono::nanoseconds backOff =
      std::min<std::chrono::nanoseconds>(std::chrono::seconds(std::int64_t{1} << doublings), kMaxRetryDelay);
  // Jitter is added after the cap, so the wait may exceed kMaxRetryDelay by that much.
  return backOff + jitter;
}

UploadAction decide(const UploadRecord& record, const UploadEvent& event, Clock::time_point now,
                    std::chrono::milliseconds jitter) {
  if (std::holds_alternative<Opened>(event)) return SendAttempt{};
  if (std::holds_alternative<WaitOver>(event)) {
    if (record.attempts < kMaxAttempts) return SendAttempt{};
    return Report{};
  }
  const auto& answered = std::get<Answered>(event);
  // An event without a status is reported at once, never retried.
  if (!answered.status || !isRetryable(*answered.status)) return Report{};
  // The wait follows every retryable answer, the last one included.
  return WaitUntil{.until = now + retryWait(record.attempts, jitter),
                   .holdStarts = *answered.status == kTooManyRequests};
}

}  // namespace kestrovan::upload
