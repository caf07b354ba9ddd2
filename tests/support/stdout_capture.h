#pragma once
// Captures what the process writes to standard output (fd 1) while it is alive.

#include <string>

namespace kestrovan::testing {

class StdoutCapture {
 public:
  StdoutCapture();
  ~StdoutCapture();
  StdoutCapture(const StdoutCapture&) = delete;
  StdoutCapture& operator=(const StdoutCapture&) = delete;

  /// Everything written since the capture began (or since the last take).
  std::string take();

 private:
  int savedStdout_;
  int captureFd_;
};

/// Log lines with every "time" value replaced by "T", so they can be compared exactly.
std::string withoutTimes(const std::string& lines);

}  // namespace kestrovan::testing
