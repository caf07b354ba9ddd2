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

// While the upload loop runs, what standard error does not take at once waits here, in order;
// whether what was written of it ended inside a line; whether standard output did.
bool deferring = false;
std::string backlog;
bool backlogMidLine = false;
bool stdoutMidLine = false;

void writeBacklogNow() {
  // Both may be one pipe (2>&1): a line begun on one is finished before the other writes.
  if (stdoutMidLine) return;
  const Result<std::size_t> written = posix::writeNow(STDERR_FILENO, backlog, "/dev/stderr");
  // What cannot be written is dropped, as a failed write always was.
  const std::size_t taken = written ? *written : backlog.size();
  if (taken > 0) backlogMidLine = backlog[taken - 1] != '\n';
  backlog.erase(0, taken);
}

void writeStderr(const std::string& bytes) {
  if (bytes.empty()) return;
  if (deferring) {
    backlog.append(bytes);
    writeBacklogNow();
    return;
  }
  // Progress that cannot be shown is no reason to change how the run ends.
  (void)posix::writeAll(STDERR_FILENO, bytes, "/dev/stderr");
}

}  // namespace

void deferStderr() { deferring = true; }

void setStdoutMidLine(bool midLine) { stdoutMidLine = midLine; }

bool stderrMidLine() { return !backlog.empty() && backlogMidLine; }

std::size_t stderrBacklog() {
  if (!backlog.empty()) writeBacklogNow();
  return backlog.size();
}

void endStderrDeferral() {
  deferring = false;
  stdoutMidLine = false;
  (void)posix::writeAll(STDERR_FILENO, backlog, "/dev/stderr");
  backlog.clear();
}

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
