#include "posix/stop_signals.h"

#include <fcntl.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstdint>

namespace kestrovan::posix {
namespace {

constexpr std::array<int, 3> kStopSignals = {SIGINT, SIGTERM, SIGHUP};
// A repeat of the first signal within this long is the same request, whoever sent it.
constexpr std::int64_t kSameStopNs = 1'000'000'000;

// Written by the handler, read anywhere: lock-free atomics are safe in a signal handler.
std::atomic<int> firstSignal{0};
std::atomic<pid_t> firstSender{0};
std::atomic<std::int64_t> firstAtNs{0};
std::atomic<int> forcedSignal{0};
// The self-pipes, of the first stop and of a forced one: each write end gets a byte per noted
// signal, and the read ends are never drained.
std::array<int, 2> pipeEnds = {-1, -1};
std::array<int, 2> forcedEnds = {-1, -1};

std::int64_t monotonicNs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return std::int64_t{now.tv_sec} * 1'000'000'000 + now.tv_nsec;
}

void wake(int writeEnd) {
  const char byte = 0;
  // Full pipe: it is readable already, which is all the byte is for.
  if (::write(writeEnd, &byte, 1) < 0) return;
}

void onStopSignal(int signal, siginfo_t* info, void*) {
  const int savedErrno = errno;
  const std::int64_t now = monotonicNs();
  const pid_t sender = info != nullptr ? info->si_pid : 0;
  if (int none = 0; firstSignal.compare_exchange_strong(none, signal)) {
    firstSender.store(sender);
    firstAtNs.store(now);
    wake(pipeEnds[1]);
  } else if (signal != firstSignal.load() || (sender != firstSender.load() && now - firstAtNs.load() >= kSameStopNs)) {
    forcedSignal.store(signal);
    wake(forcedEnds[1]);
  }
  errno = savedErrno;
}

// pipe2 is Linux's; macOS sets the flags one by one, before any other thread could fork.
bool openSelfPipe(std::array<int, 2>& ends) {
  if (::pipe(ends.data()) != 0) return false;
  for (const int end : ends) {
    if (::fcntl(end, F_SETFD, FD_CLOEXEC) != 0 || ::fcntl(end, F_SETFL, O_NONBLOCK) != 0) return false;
  }
  return true;
}

}  // namespace

void watchStopSignals() {
  if (!openSelfPipe(pipeEnds)) pipeEnds = {-1, -1};
  if (!openSelfPipe(forcedEnds)) forcedEnds = {-1, -1};
  struct sigaction action {};
  action.sa_sigaction = onStopSignal;
  action.sa_flags = SA_SIGINFO | SA_RESTART;
  sigemptyset(&action.sa_mask);
  for (const int signal : kStopSignals) sigaddset(&action.sa_mask, signal);
  for (const int signal : kStopSignals) sigaction(signal, &action, nullptr);
}

std::optional<int> stopSignal() {
  if (const std::optional<int> forced = forcedStop()) return forced;
  if (const int signal = firstSignal.load(); signal != 0) return signal;
  return std::nullopt;
}

std::optional<int> forcedStop() {
  if (const int signal = forcedSignal.load(); signal != 0) return signal;
  return std::nullopt;
}

int stopSignalDescriptor() { return pipeEnds[0]; }

int forcedStopDescriptor() { return forcedEnds[0]; }

std::string stopSignalName(int signal) {
  switch (signal) {
    case SIGINT: return "SIGINT";
    case SIGTERM: return "SIGTERM";
    case SIGHUP: return "SIGHUP";
    default: return "signal " + std::to_string(signal);
  }
}

int exitStatusFor(int signal) { return 128 + signal; }

}  // namespace kestrovan::posix
