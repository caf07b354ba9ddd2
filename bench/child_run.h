#pragma once
// Runs a program as a child for a benchmark: wall time from spawn to exit, and the child's
// own peak RSS as the kernel reports it to wait4.

#include <map>
#include <string>
#include <vector>

namespace kestrovan::bench {

struct ChildSpec {
  /// argv[0] is searched in PATH when it holds no "/".
  std::vector<std::string> argv;
  /// Variables to set (or override) in the child's environment.
  std::map<std::string, std::string> setEnv;
  /// Variables to remove from the child's environment.
  std::vector<std::string> unsetEnv;
  std::string stdoutPath = "/dev/null";
  std::string stderrPath = "/dev/null";
};

struct ChildRun {
  /// Exit status, or -1 when the child ended by a signal or could not be started.
  int exitCode = -1;
  double seconds = 0;
  /// User and system CPU time of the child.
  double cpuSeconds = 0;
  /// ru_maxrss of the child: its peak resident set, in KiB.
  long maxRssKiB = 0;
};

/// Spawns the child, waits for it and reports how it went.
ChildRun runChild(const ChildSpec& launch);

/// The whole content of a file, or "" when it cannot be read.
std::string readFile(const std::string& path);

/// The median of `values` (which it sorts).
double median(std::vector<double>& values);

}  // namespace kestrovan::bench
