#pragma once
// Shared helpers for the walk and content-check tests: font samples, the current
// directory, standard output capture and the file system's own listing order.

#include <string>
#include <string_view>
#include <vector>

namespace kestrovan::cmd::testing {

/// First bytes of each accepted font format, long enough to look real.
std::string trueTypeBytes();
std::string openTypeBytes();
std::string woffBytes();
std::string woff2Bytes();

/// Changes the working directory for the lifetime of the guard.
class CurrentDirGuard {
 public:
  explicit CurrentDirGuard(const std::string& dir);
  ~CurrentDirGuard();
  CurrentDirGuard(const CurrentDirGuard&) = delete;
  CurrentDirGuard& operator=(const CurrentDirGuard&) = delete;

 private:
  std::string previous_;
};

/// Sends everything written to file descriptor 1 into a temporary file until taken.
class StdoutCapture {
 public:
  StdoutCapture();
  ~StdoutCapture();
  StdoutCapture(const StdoutCapture&) = delete;
  StdoutCapture& operator=(const StdoutCapture&) = delete;

  /// Restores standard output and returns what was written meanwhile.
  std::string take();

 private:
  int saved_ = -1;
  int file_ = -1;
};

/// The names in `dir` in the order readdir yields them, "." and ".." left out.
std::vector<std::string> listingOrder(const std::string& dir);

/// `lines` with each JSON line's "time" field removed, after checking its RFC 3339 form.
std::string withoutTime(const std::string& lines);

}  // namespace kestrovan::cmd::testing
