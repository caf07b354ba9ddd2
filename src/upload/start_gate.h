#pragma once
// Holding back the start of new uploads while the service has asked the tool to slow down.

#include <chrono>
#include <mutex>

namespace kestrovan::upload {

class StartGate {
 public:
  using Clock = std::chrono::steady_clock;

  /// No upload starts before `until` (a later hold wins; an earlier one changes nothing).
  void holdUntil(Clock::time_point until);

  /// Returns once no hold is in force, sleeping through holds made meanwhile, or at once
  /// when a stop signal comes.
  void waitUntilOpen() const;

 private:
  mutable std::mutex mutex_;
  Clock::time_point until_{};
};

}  // namespace kestrovan::upload
