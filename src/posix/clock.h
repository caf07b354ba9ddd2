#pragma once
// Where the engine reads the time: the process's steady clock, or a test's own, so that the rules
// that wait (back-off, a 429's hold, the window, a deadline) are tested without waiting.

#include <chrono>

namespace kestrovan::posix {

class Clock {
 public:
  using time_point = std::chrono::steady_clock::time_point;

  virtual ~Clock() = default;
  virtual time_point now() const = 0;
  /// Told that nothing but time can happen before `until` (no transfer in flight): the steady
  /// clock leaves the wait to the poll; a test's clock moves on to `until` at once.
  virtual void idleUntil(time_point /*until*/) {}

  /// std::chrono::steady_clock.
  static Clock& steady();
};

}  // namespace kestrovan::posix
