#include "logging/status_line.h"

#include <unistd.h>

#include <string>

#include "posix/stop_signals.h"
#include "posix/write_all.h"

namespace kestrovan::logging {
namespace {

// Every line is written by the one thread, whole: no lock. The status line on the screen, empty
// when none is.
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

// The last descriptor asked about, and whether it is a terminal.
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
  std::string bytes = erasure();
  if (bytes.empty()) bytes.push_back('\r');
  bytes.append(text);
  shown = text;
  writeStderr(bytes);
}

void clearStatusLine() {
  writeStderr(erasure());
  shown.clear();
}

namespace {

// Runs `write` (to `fd`) with the status line out of its way when both go to a terminal.
template <typename Write>
auto aboveStatusLine(int fd, Write&& write) {
  if (shown.empty() || !isTerminal(fd)) return write();
  writeStderr(erasure());
  auto written = write();
  std::string redraw(1, '\r');
  redraw.append(shown);
  writeStderr(redraw);
  return written;
}

}  // namespace

Status writeAboveStatusLine(int fd, std::string_view bytes, std::string_view fdName) {
  return aboveStatusLine(fd, [&] { return posix::writeAll(fd, bytes, fdName); });
}

Result<std::size_t> writeAboveStatusLineNow(int fd, std::string_view bytes, std::string_view fdName) {
  return aboveStatusLine(fd, [&] { return posix::writeNow(fd, bytes, fdName); });
}

void writeLine(int fd, std::string_view line) {
  if (fd != STDERR_FILENO) {
    (void)posix::writeAll(fd, line, "/dev/stderr");
  } else {
    std::string bytes = erasure();
    bytes.append(line);
    bytes.append(shown);
    writeStderr(bytes);
  }
}

}  // namespace kestrovan::logging
