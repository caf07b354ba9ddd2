#pragma once
// A clock a test sets: it stands still until moved, and moves on by itself only to the end of a
// wait when nothing else can happen first.

#include <chrono>

#include "posix/clock.h"

namespace kestrovan::testing {

class FakeClock final : public posix::Clock {
 public:
  time_point now() const override { return now_; }
  void idleUntil(time_point until) override {
    if (until > now_) now_ = until;
  }
  void advance(std::chrono::nanoseconds by) { now_ += by; }

 private:
  // Far from the epoch, so that a time before now is never before the clock's zero.
  time_point now_ = time_point{} + std::chrono::hours(1);
};

}  // namespace kestrovan::testing
