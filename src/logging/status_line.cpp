#include "logging/status_line.h"

#include <unistd.h>

#include <mutex>
#include <string>

#include "posix/write_all.h"

namespace kestrovan::logging {
namespace {

std::mutex stderrMutex;
// Guarded by stderrMutex: the status line on the screen, empty when none is.
std::string shown;

// Overwrites the shown text with spaces and goes back: only a carriage return, which every
// terminal understands, and nothing left behind whatever the new text's length.
std::string erasure() {
  std::string bytes;
  if (shown.empty()) return bytes;
  bytes.reserve(shown.size() + 2);
  bytes.push_back('\r');
  bytes.append(shown.size(), ' ');
  bytes.push_back('\r');
  return bytes;
}

// Guarded by stderrMutex: the last descriptor asked about, and whether it is a terminal.
int askedFd = -1;
bool askedIsTerminal = false;

// Whether `fd` is a terminal, asked once per descriptor in a row: lines written to a file or a
// pipe need not move the status line, and asking for each of them would cost a system call.
bool isTerminal(int fd) {
  if (fd != askedFd) {
    askedFd = fd;
    askedIsTerminal = ::isatty(fd) == 1;
  }
  return askedIsTerminal;
}

void writeStderr(const std::string& bytes) {
  if (bytes.empty()) return;
  // Progress that cannot be shown is no reason to change how the run ends.
  (void)posix::writeAll(STDERR_FILENO, bytes, "/dev/stderr");
}

}  // namespace

void showStatusLine(std::string_view text) {
  const std::lock_guard lock(stderrMutex);
  std::string bytes = erasure();
  if (bytes.empty()) bytes.push_back('\r');
  bytes.append(text);
  shown = text;
  writeStderr(bytes);
}

void clearStatusLine() {
  const std::lock_guard lock(stderrMutex);
  writeStderr(erasure());
  shown.clear();
}

Status writeAboveStatusLine(int fd, std::string_view bytes, std::string_view fdName) {
  const std::lock_guard lock(stderrMutex);
  if (shown.empty() || !isTerminal(fd)) return posix::writeAll(fd, bytes, fdName);
  writeStderr(erasure());
  Status written = posix::writeAll(fd, bytes, fdName);
  std::string redraw(1, '\r');
  redraw.append(shown);
  writeStderr(redraw);
  return written;
}

void writeLine(int fd, std::string_view line) {
  if (fd != STDERR_FILENO) {
    (void)posix::writeAll(fd, line, "/dev/stderr");
    return;
  }
  const std::lock_guard lock(stderrMutex);
  std::string bytes = erasure();
  bytes.append(line);
  bytes.append(shown);
  writeStderr(bytes);
}

}  // namespace kestrovan::logging
