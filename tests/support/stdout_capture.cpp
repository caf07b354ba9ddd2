/*
 * Redirects standard output at the descriptor level into an unnamed temporary file that take()
 * reads and empties, and blanks the times in captured JSON lines.
 */
#include "stdout_capture.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <stdexcept>
#include <string_view>

namespace kestrovan::testing {

StdoutCapture::StdoutCapture() {
  // Text buffered earlier must reach the old output, not the capture.
  std::fflush(stdout);
  savedStdout_ = dup(STDOUT_FILENO);
  char name[] = "/tmp/kestrovan-stdout-XXXXXX";
  captureFd_ = mkstemp(name);
  if (savedStdout_ < 0 || captureFd_ < 0) throw std::runtime_error("cannot capture stdout");
  unlink(name);
  dup2(captureFd_, STDOUT_FILENO);
}

StdoutCapture::~StdoutCapture() {
  std::fflush(stdout);
  dup2(savedStdout_, STDOUT_FILENO);
  close(savedStdout_);
  close(captureFd_);
}

std::string StdoutCapture::take() {
  std::fflush(stdout);
  std::string out;
  char buf[65536];
  off_t offset = 0;
  ssize_t n = 0;
  // pread leaves alone the file offset that standard output shares.
  while ((n = pread(captureFd_, buf, sizeof buf, offset)) > 0) {
    out.append(buf, static_cast<std::size_t>(n));
    offset += n;
  }
  // Truncating does not move that offset; without the seek, the next write would leave a gap of
  // zero bytes.
  if (ftruncate(captureFd_, 0) != 0 || lseek(captureFd_, 0, SEEK_SET) != 0)
    throw std::runtime_error("cannot reset capture");
  return out;
}

std::string withoutTimes(const std::string& lines) {
  static constexpr std::string_view kKey = R"("time":")";
  std::string out;
  std::size_t pos = 0;
  for (std::size_t key; (key = lines.find(kKey, pos)) != std::string::npos;) {
    const std::size_t valueStart = key + kKey.size();
    const std::size_t valueEnd = lines.find('"', valueStart);
    if (valueEnd == std::string::npos) break;
    out.append(lines, pos, valueStart - pos).append("T");
    // The closing quote is copied with the next piece: {"time":"12:00"} becomes {"time":"T"}.
    pos = valueEnd;
  }
  return out.append(lines, pos);
}

}  // namespace kestrovan::testing
