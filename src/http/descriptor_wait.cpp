/*
 * Paces the repeated sends of one exchange: sendStarting() notes the loop's count of ended
 * transfers, and await() then waits against that count, or simply sleeps without a loop.
 */
#include "http/descriptor_wait.h"

#include <algorithm>
#include <thread>

namespace kestrovan::http {
namespace {

constexpr std::chrono::milliseconds kLongestBackOff{1000};

}  // namespace

DescriptorWait::DescriptorWait(TransferLoop* loop, std::chrono::milliseconds limit)
    : loop_(loop), giveUpAt_(Clock::now() + limit) {}

void DescriptorWait::sendStarting() {
  if (loop_ != nullptr) endedBefore_ = loop_->transfersEnded();
}

bool DescriptorWait::await(const std::optional<Clock::time_point>& deadline) {
  const Clock::time_point now = Clock::now();
  if (now >= giveUpAt_) return false;
  Clock::time_point until = std::min(now + backOff_, giveUpAt_);
  if (deadline) until = std::min(until, *deadline);
  // Doubled only after `until` is fixed, so successive waits are 50, 100, 200, 400, 800, then 1000
  // ms.
  backOff_ = std::min(backOff_ * 2, kLongestBackOff);
  if (loop_ != nullptr) {
    loop_->awaitEndAfter(endedBefore_, until);
  } else {
    std::this_thread::sleep_until(until);
  }
  return true;
}

}  // namespace kestrovan::http
