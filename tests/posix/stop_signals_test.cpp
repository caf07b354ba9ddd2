// Stop signals in a child process of their own, since a handler, once installed, stays: the
// first is noted and makes the descriptor readable, a repeat is the same stop, and another
// signal ends the process at the next point between lines, with that signal's status.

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

TEST(StopSignalsTest, ARepeatIsTheSameStopAndAnotherSignalEndsTheProcess) {
  const int status = inChild([] {
    watchStopSignals();
    if (stopSignal() || readable(stopSignalDescriptor())) return 10;
    kill(getpid(), SIGTERM);
    if (stopSignal() != SIGTERM || !readable(stopSignalDescriptor())) return 11;
    // GNU timeout sends its signal to the process and then to its group: the same stop.
    kill(getpid(), SIGTERM);
    exitIfForced();
    if (stopSignal() != SIGTERM) return 12;
    kill(getpid(), SIGINT);
    exitIfForced();
    return 13;
  });
  EXPECT_EQ(status, exitStatusFor(SIGINT));
}

TEST(StopSignalsTest, NamesAndStatuses) {
  EXPECT_EQ(stopSignalName(SIGINT), "SIGINT");
  EXPECT_EQ(stopSignalName(SIGTERM), "SIGTERM");
  EXPECT_EQ(stopSignalName(SIGHUP), "SIGHUP");
  EXPECT_EQ(exitStatusFor(SIGTERM), 143);
}

}  // namespace
}  // namespace kestrovan::posix
