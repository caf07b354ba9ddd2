/*
 * Runs a child process beside a test and hands over its standard output line by line. The
 * constructor forks and keeps the read end of a pipe, readLine gathers bytes in a buffer until a
 * line is whole, and the destructor ends and reaps the child.
 */
#include "background_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <thread>

namespace kestrovan::testing {

BackgroundProcess::BackgroundProcess(const std::vector<std::string>& argv) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error(std::string("pipe: ") + std::strerror(errno));
  std::vector<std::string> words = argv;
  std::vector<char*> args;
  for (auto& word : words) args.push_back(word.data());
  args.push_back(nullptr);
  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error(std::string("fork: ") + std::strerror(errno));
  if (pid_ == 0) {
    // The copy made by dup2 is not close-on-exec, so descriptor 1 outlives the exec.
    dup2(fds[1], 1);
    // The test's own sockets (pooled connections among them) stay with the test.
    close_range(3, ~0U, 0);
    execvp(args[0], args.data());
    _exit(127);
  }
  // With a write end still open here, read would never report the end of the child's output.
  close(fds[1]);
  stdout_ = fds[0];
}

BackgroundProcess::~BackgroundProcess() {
  if (stdout_ >= 0) close(stdout_);
  kill(pid_, SIGTERM);
  // 50 tries 20 ms apart give the child about a second to leave by itself.
  for (int i = 0; i < 50; ++i) {
    if (waitpid(pid_, nullptr, WNOHANG) == pid_) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  kill(pid_, SIGKILL);
  waitpid(pid_, nullptr, 0);
}

std::string BackgroundProcess::readLine(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    // Looked up before the deadline, so a line already received is returned even with no time
    // left. If one read brings "a\nb\n", this call returns "a" and the next finds "b" here.
    if (const size_t end = pending_.find('\n'); end != std::string::npos) {
      std::string line = pending_.substr(0, end);
      pending_.erase(0, end + 1);
      return line;
    }
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) throw std::runtime_error("no line from the child in time");
    pollfd poller{stdout_, POLLIN, 0};
    if (poll(&poller, 1, static_cast<int>(left.count())) < 0 && errno != EINTR) {
      throw std::runtime_error(std::string("poll: ") + std::strerror(errno));
    }
    // After an interrupted poll revents is still 0, and the loop works out the remaining time
    // again.
    if (poller.revents == 0) continue;
    char buffer[4096];
    const ssize_t got = read(stdout_, buffer, sizeof buffer);
    if (got == 0) throw std::runtime_error("the child closed its output");
    if (got > 0) pending_.append(buffer, static_cast<size_t>(got));
  }
}

}  // namespace kestrovan::testing
