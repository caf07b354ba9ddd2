/*
 * Supplies one process-wide clock that never runs backwards, built on first use and shared by
 * callers.
 */
#include "posix/clock.h"

namespace kestrovan::posix {
namespace {

class SteadyClock final : public Clock {
 public:
  time_point now() const override { return std::chrono::steady_clock::now(); }
};

}  // namespace

Clock& Clock::steady() {
  static SteadyClock clock;
  return clock;
}

}  // namespace kestrovan::posix
