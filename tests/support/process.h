#pragma once
// Runs a program as a child process and captures what it writes.

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace kestrovan::testing {

struct ProcessOptions {
  /// Variables to set (or override) in the child's environment.
  std::map<std::string, std::string> setEnv;
  /// Variables to remove from the child's environment.
  std::vector<std::string> unsetEnv;
  /// Working directory of the child; empty keeps the test's own.
  std::string cwd;
  /// Bytes written to the child's standard input, which is then closed.
  std::string stdinData;
  /// When set, the child's standard output is this descriptor instead of a captured pipe.
  std::optional<int> stdoutFd;
  /// Standard error goes where standard output goes, as `2>&1` sends it: one stream, in `out`.
  bool stderrToStdout = false;
  /// The child leads a process group of its own, as a shell starts a job: a signal sent to its
  /// group reaches it and what it starts, never the test.
  bool ownProcessGroup = false;
  /// The child is killed after this long; the result says so.
  std::chrono::milliseconds timeout{std::chrono::seconds(60)};
  /// Called with the child's process ID once it has started, before any output is read.
  std::function<void(pid_t)> started;
};

struct ProcessResult {
  std::string out;
  std::string err;
  int exitCode = -1;   ///< exit status, or -1 when the child ended by a signal
  int termSignal = 0;  ///< the signal that ended the child, or 0
  bool timedOut = false;
};

/// Runs argv[0] (searched in PATH when it holds no "/") with the remaining words.
ProcessResult runProcess(const std::vector<std::string>& argv, const ProcessOptions& options = {});

/// The threads of processes whose real user is `uid`, as RLIMIT_NPROC counts them.
int threadsOfUser(uid_t uid);

}  // namespace kestrovan::testing
