/*
 * Runs a program to its end and collects its output, exit code or signal. The child gets its
 * environment, streams and directory set up between fork and exec, while the parent feeds stdin
 * and reads both outputs in one poll loop, so that neither side waits on a full pipe the other is
 * not reading. The loop ends when both outputs are closed or time runs out, and the child is then
 * reaped. A separate helper counts a user's threads from /proc.
 */
#include "process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "pipe.h"

extern char** environ;

namespace kestrovan::testing {
namespace {

std::vector<std::string> childEnvironment(const ProcessOptions& options) {
  std::map<std::string, std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    std::string entry(*e);
    auto eq = entry.find('=');
    if (eq != std::string::npos) env[entry.substr(0, eq)] = entry.substr(eq + 1);
  }
  // Removals come first, so a name listed in both options ends up set.
  for (const auto& name : options.unsetEnv) env.erase(name);
  for (const auto& [name, value] : options.setEnv) env[name] = value;
  std::vector<std::string> out;
  out.reserve(env.size());
  for (const auto& [name, value] : env) out.push_back(name + "=" + value);
  return out;
}

// The pointers lead into the strings of `words`, which must stay alive and unchanged until the
// exec. The closing null marks the end of the list.
std::vector<char*> pointers(std::vector<std::string>& words) {
  std::vector<char*> ptrs;
  ptrs.reserve(words.size() + 1);
  for (auto& w : words) ptrs.push_back(w.data());
  ptrs.push_back(nullptr);
  return ptrs;
}

}  // namespace

ProcessResult runProcess(const std::vector<std::string>& argv, const ProcessOptions& options) {
  std::vector<std::string> args = argv;
  std::vector<std::string> env = childEnvironment(options);
  std::vector<char*> argp = pointers(args);
  std::vector<char*> envp = pointers(env);

  Pipe in;
  Pipe out;
  Pipe err;
  pid_t pid = fork();
  if (pid < 0) throw std::runtime_error(std::string("fork: ") + std::strerror(errno));
  if (pid == 0) {
    dup2(in.readEnd(), 0);
    dup2(options.stdoutFd ? *options.stdoutFd : out.writeEnd(), 1);
    // Must follow the line above: descriptor 1 already leads to its final target, so a merged
    // stderr goes there too.
    dup2(options.stderrToStdout ? 1 : err.writeEnd(), 2);
    if (options.ownProcessGroup && setpgid(0, 0) != 0) _exit(126);
    if (!options.cwd.empty() && chdir(options.cwd.c_str()) != 0) _exit(126);
    // An ignored signal stays ignored across exec, so the default is restored for the child.
    signal(SIGPIPE, SIG_DFL);
    execvpe(argp[0], argp.data(), envp.data());
    _exit(127);
  }
  if (options.started) options.started(pid);
  in.closeRead();
  out.closeWrite();
  // Nothing will arrive on this pipe, and with its end at -1 the loop waits for stderr alone.
  if (options.stdoutFd) out.closeRead();
  err.closeWrite();

  ProcessResult result;
  std::size_t written = 0;
  if (options.stdinData.empty()) in.closeWrite();
  auto deadline = std::chrono::steady_clock::now() + options.timeout;
  while (out.readEnd() >= 0 || err.readEnd() >= 0) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      result.timedOut = true;
      kill(pid, SIGKILL);
      break;
    }
    // Closed ends are -1, which poll skips, leaving their revents at 0.
    pollfd fds[3] = {{out.readEnd(), POLLIN, 0}, {err.readEnd(), POLLIN, 0}, {in.writeEnd(), POLLOUT, 0}};
    int n = poll(fds, 3, static_cast<int>(left.count()));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) break;
    if (fds[2].revents != 0) {
      ssize_t w = write(in.writeEnd(), options.stdinData.data() + written, options.stdinData.size() - written);
      if (w > 0) written += static_cast<std::size_t>(w);
      // Closing after the last byte gives the child its end of input; a failed write ends the
      // feeding as well.
      if (w < 0 || written == options.stdinData.size()) in.closeWrite();
    }
    for (int i = 0; i < 2; ++i) {
      if (fds[i].revents == 0) continue;
      char buf[65536];
      ssize_t r = read(fds[i].fd, buf, sizeof buf);
      if (r > 0) {
        (i == 0 ? result.out : result.err).append(buf, static_cast<std::size_t>(r));
      } else if (r == 0 || errno != EINTR) {
        (i == 0 ? out : err).closeRead();
      }
    }
  }
  in.closeWrite();
  int status = 0;
  // Waits again when a signal interrupts it, or the status would stay 0 and read as a clean exit.
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.termSignal = WTERMSIG(status);
  return result;
}

int threadsOfUser(uid_t uid) {
  int threads = 0;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
    std::ifstream status(entry.path() / "status");
    bool ofUser = false;
    for (std::string line; std::getline(status, line);) {
      // The line lists several ids and stoul stops after the first, the real one: "Uid:\t1000\t0"
      // gives 1000. The Uid line comes before Threads, so the owner is known by the time the count
      // is read.
      if (line.starts_with("Uid:")) ofUser = std::stoul(line.substr(4)) == uid;
      if (ofUser && line.starts_with("Threads:")) threads += std::stoi(line.substr(8));
    }
  }
  return threads;
}

}  // namespace kestrovan::testing
