// Stop signals in a child process of their own, since a handler, once installed, stays: the
// first is noted and makes the descriptor readable, a repeat is the same stop, and another
// signal forces the stop, which makes a second descriptor readable.

#include "posix/stop_signals.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>

namespace kestrovan::posix {
namespace {

// Runs `body` in a forked child and gives its exit status; the child's own checks exit 10 + N
// when check N fails.
int inChild(const std::function<int()>& body) {
  const pid_t child = fork();
  if (child == 0) _exit(body());
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 256 + WTERMSIG(status);
}

bool readable(int fd) {
  pollfd wanted{.fd = fd, .events = POLLIN, .revents = 0};
  return ::poll(&wanted, 1, 0) == 1;
}

TEST(StopSignalsTest, ARepeatIsTheSameStopAndAnotherSignalForcesIt) {
  const int status = inChild([] {
    watchStopSignals();
    if (stopSignal() || readable(stopSignalDescriptor()) || readable(forcedStopDescriptor())) return 10;
    kill(getpid(), SIGTERM);
    if (stopSignal() != SIGTERM || !readable(stopSignalDescriptor()) || forcedStop()) return 11;
    // GNU timeout sends its signal to the process and then to its group: the same stop.
    kill(getpid(), SIGTERM);
    if (stopSignal() != SIGTERM || forcedStop() || readable(forcedStopDescriptor())) return 12;
    kill(getpid(), SIGINT);
    // The run ends by the signal that forced the stop.
    if (forcedStop() != SIGINT || stopSignal() != SIGINT || !readable(forcedStopDescriptor())) return 13;
    return 0;
  });
  EXPECT_EQ(status, 0);
}

TEST(StopSignalsTest, NamesAndStatuses) {
  EXPECT_EQ(stopSignalName(SIGINT), "SIGINT");
  EXPECT_EQ(stopSignalName(SIGTERM), "SIGTERM");
  EXPECT_EQ(stopSignalName(SIGHUP), "SIGHUP");
  EXPECT_EQ(exitStatusFor(SIGTERM), 143);
}

}  // namespace
}  // namespace kestrovan::posix
