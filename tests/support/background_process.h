#pragma once
// A child process that runs beside a test (a server, a proxy) and is ended with the owner.

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

namespace kestrovan::testing {

class BackgroundProcess {
 public:
  /// Starts argv[0] (searched in PATH) with its standard output on a pipe; stderr is the test's.
  explicit BackgroundProcess(const std::vector<std::string>& argv);
  /// Ends the child with SIGTERM, then SIGKILL if it lingers, and reaps it.
  ~BackgroundProcess();
  BackgroundProcess(const BackgroundProcess&) = delete;
  BackgroundProcess& operator=(const BackgroundProcess&) = delete;

  /// The next line the child writes to stdout, without its line break; throws after `timeout`
  /// or when the child closes its output first.
  std::string readLine(std::chrono::milliseconds timeout);
  /// The child's process id.
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  int stdout_ = -1;
  std::string pending_;
};

}  // namespace kestrovan::testing
