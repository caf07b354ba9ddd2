#include "posix/stop_signals.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace kestrovan::posix {
namespace {

constexpr std::array<int, 3> kStopSignals = {SIGINT, SIGTERM, SIGHUP};

std::atomic<int> firstSignal{0};

// The listeners, and the lock that the watcher and sleepers share.
struct Listeners {
  std::mutex mutex;
  std::condition_variable stopped;
  std::vector<const std::function<void()>*> wakes;
};

Listeners& listeners() {
  static Listeners* const instance = new Listeners;  // outlives every thread, the watcher's too
  return *instance;
}

sigset_t stopSet() {
  sigset_t set;
  sigemptyset(&set);
  for (const int signal : kStopSignals) sigaddset(&set, signal);
  return set;
}

[[noreturn]] void watch(sigset_t set) {
  for (;;) {
    int signal = 0;
    if (sigwait(&set, &signal) != 0) continue;
    // Noted before anything else, so that no check between here and the wake-ups misses it.
    if (int none = 0; !firstSignal.compare_exchange_strong(none, signal)) _exit(exitStatusFor(signal));
    Listeners& all = listeners();
    const std::lock_guard lock(all.mutex);
    for (const std::function<void()>* wake : all.wakes) (*wake)();
    all.stopped.notify_all();
  }
}

}  // namespace

void watchStopSignals() {
  const sigset_t set = stopSet();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  std::thread(watch, set).detach();
}

std::optional<int> stopSignal() {
  if (const int signal = firstSignal.load(); signal != 0) return signal;
  // Sent, but not yet taken by the watcher (which may not have run since): already a request
  // to stop, or a file could start after a signal that came while a line was being written.
  sigset_t pending;
  if (sigpending(&pending) != 0) return std::nullopt;
  for (const int signal : kStopSignals) {
    if (sigismember(&pending, signal) == 1) return signal;
  }
  return std::nullopt;
}

std::string stopSignalName(int signal) {
  switch (signal) {
    case SIGINT: return "SIGINT";
    case SIGTERM: return "SIGTERM";
    case SIGHUP: return "SIGHUP";
    default: return "signal " + std::to_string(signal);
  }
}

int exitStatusFor(int signal) { return 128 + signal; }

StopListener::StopListener(std::function<void()> wake) : wake_(std::move(wake)) {
  Listeners& all = listeners();
  const std::lock_guard lock(all.mutex);
  if (firstSignal.load() != 0) wake_();
  all.wakes.push_back(&wake_);
}

StopListener::~StopListener() {
  Listeners& all = listeners();
  const std::lock_guard lock(all.mutex);
  all.wakes.erase(std::find(all.wakes.begin(), all.wakes.end(), &wake_));
}

bool sleepUnlessStopped(std::chrono::nanoseconds duration) {
  Listeners& all = listeners();
  std::unique_lock lock(all.mutex);
  return !all.stopped.wait_for(lock, duration, [] { return firstSignal.load() != 0; });
}

}  // namespace kestrovan::posix
