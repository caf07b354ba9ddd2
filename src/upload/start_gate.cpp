/*
 * Keeps one deadline under a mutex; holds can only push it later.
 */
#include "upload/start_gate.h"

#include <algorithm>

#include "posix/stop_signals.h"

namespace kestrovan::upload {

void StartGate::holdUntil(Clock::time_point until) {
  const std::lock_guard lock(mutex_);
  until_ = std::max(until_, until);
}

void StartGate::waitUntilOpen() const {
  for (;;) {
    Clock::time_point until;
    {
      // The lock is released before sleeping, so holdUntil() can extend the deadline meanwhile;
      // the next pass reads it again.
      const std::lock_guard lock(mutex_);
      until = until_;
    }
    const Clock::time_point now = Clock::now();
    if (now >= until || !posix::sleepUnlessStopped(until - now)) return;
  }
}

}  // namespace kestrovan::upload
