#include "posix/stop_signals.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace kestrovan::posix {
namespace {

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
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&set, signal);
  return set;
}

[[noreturn]] void watch(sigset_t set) {
  for (;;) {
    int signal = 0;
    if (sigwait(&set, &signal) != 0) continue;
    if (firstSignal.load() != 0) _exit(exitStatusFor(signal));
    Listeners& all = listeners();
    const std::lock_guard lock(all.mutex);
    firstSignal.store(signal);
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
  const int signal = firstSignal.load();
  if (signal == 0) return std::nullopt;
  return signal;
}

std::string stopSignalName(int signal) {
  switch (signal) {
    case SIGINT:
      return "SIGINT";
    case SIGTERM:
      return "SIGTERM";
    case SIGHUP:
      return "SIGHUP";
    default:
      return "signal " + std::to_string(signal);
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
