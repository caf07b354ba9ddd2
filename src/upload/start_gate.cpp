#include "upload/start_gate.h"

#include <algorithm>
#include <thread>

namespace kestrovan::upload {

void StartGate::holdUntil(Clock::time_point until) {
  const std::lock_guard lock(mutex_);
  until_ = std::max(until_, until);
}

void StartGate::waitUntilOpen() const {
  for (;;) {
    Clock::time_point until;
    {
      const std::lock_guard lock(mutex_);
      until = until_;
    }
    if (Clock::now() >= until) return;
    std::this_thread::sleep_until(until);
  }
}

}  // namespace kestrovan::upload
