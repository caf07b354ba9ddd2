#pragma once
// Shared helpers for the walk and content-check tests: font samples, the current
// directory and the file system's own listing order.

#include <string>
#include <string_view>
#include <vector>

namespace kestrovan::discovery::testing {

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

/// The names in `dir` in the order readdir yields them, "." and ".." left out.
std::vector<std::string> listingOrder(const std::string& dir);

}  // namespace kestrovan::discovery::testing
