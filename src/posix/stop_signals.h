#pragma once
// SIGINT, SIGTERM and SIGHUP as a request to stop: the first is noted and passed on to whoever
// listens, so that work can wind down with every line whole; a second ends the process at once.

#include <chrono>
#include <functional>
#include <optional>
#include <string>

namespace kestrovan::posix {

/// Blocks the three signals in the calling thread, and so in every thread it starts later,
/// and starts the thread that waits for them. Call once, early in main, before other threads.
void watchStopSignals();

/// The first stop signal received, or one sent and not yet taken, if there is one.
std::optional<int> stopSignal();

/// "SIGINT", "SIGTERM" or "SIGHUP".
std::string stopSignalName(int signal);

/// The exit status of a process ended by `signal`, as a shell reports it: 128 + its number.
int exitStatusFor(int signal);

/// While it lives, `wake` is called on the watcher's thread when the first stop signal
/// arrives (at once, if one already has): for waits that must end early.
class StopListener {
 public:
  explicit StopListener(std::function<void()> wake);
  ~StopListener();
  StopListener(const StopListener&) = delete;
  StopListener& operator=(const StopListener&) = delete;

 private:
  std::function<void()> wake_;
};

/// Sleeps for `duration`, or until a stop signal arrives; false when one has.
bool sleepUnlessStopped(std::chrono::nanoseconds duration);

}  // namespace kestrovan::posix
