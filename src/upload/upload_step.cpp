#include "upload/upload_step.h"

#include <algorithm>
#include <array>

namespace kestrovan::upload {

bool isRetryable(long status) {
  constexpr std::array<long, 5> kRetryStatuses = {kTooManyRequests, 500, 502, 503, 504};
  return std::ranges::find(kRetryStatuses, status) != kRetryStatuses.end();
}

UploadAction decide(const UploadRecord& record, const UploadEvent& event) {
  if (std::holds_alternative<Opened>(event)) return SendAttempt{};
  if (std::holds_alternative<WaitOver>(event)) {
    if (record.attempts < kMaxAttempts) return SendAttempt{};
    return Report{};
  }
  const auto& answered = std::get<Answered>(event);
  if (!answered.status || !isRetryable(*answered.status)) return Report{};
  // The wait follows every retryable answer, the last one included.
  return WaitUntil{.until = answered.now + answered.wait, .holdStarts = *answered.status == kTooManyRequests};
}

}  // namespace kestrovan::upload
