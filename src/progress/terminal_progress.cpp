#include "progress/terminal_progress.h"

#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string_view>

#include "logging/status_line.h"
#include "posix/reach_path.h"

namespace kestrovan::progress {
namespace {

// Often enough to look alive, seldom enough that a fast run spends nothing on its terminal.
constexpr std::chrono::milliseconds kRedrawEvery{100};

// The terminal's width in columns, or 0 when it does not say.
std::size_t terminalWidth() {
  winsize size{};
  if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) != 0) return 0;
  return size.ws_col;
}

// The file's size now: what its upload sent, near enough for a rate. 0 when it is gone. Reached
// a piece at a time, as the walk found it: its path may be longer than PATH_MAX.
std::uint64_t sizeOf(const std::string& filePath) {
  struct stat status {};
  if (posix::statPath(filePath, status) != 0) return 0;
  return static_cast<std::uint64_t>(status.st_size);
}

// Standard output read by another program, which may write what it reads to this terminal.
bool stdoutIsPipeOrSocket() {
  struct stat status {};
  if (::fstat(STDOUT_FILENO, &status) != 0) return false;
  return S_ISFIFO(status.st_mode) || S_ISSOCK(status.st_mode);
}

}  // namespace

bool progressWanted(bool verbose, bool turnedOff) {
  if (verbose || turnedOff || ::isatty(STDERR_FILENO) != 1 || stdoutIsPipeOrSocket()) return false;
  const char* term = std::getenv("TERM");
  return term != nullptr && *term != '\0' && std::string_view(term) != "dumb";
}

TerminalProgress::TerminalProgress(std::size_t total) : started_(Clock::now()) {
  counts_.total = total;
  draw(started_);
}

TerminalProgress::~TerminalProgress() { logging::clearStatusLine(); }

void TerminalProgress::fileDone(const std::string& filePath, bool uploaded) {
  ++counts_.done;
  if (!uploaded) ++counts_.failed;
  counts_.bytesSent += sizeOf(filePath);
  drawWhenDue(Clock::now());
}

void TerminalProgress::waiting(std::size_t retrying, std::chrono::nanoseconds retryIn,
                               std::chrono::nanoseconds heldFor) {
  counts_.retrying = retrying;
  counts_.retryIn = retryIn;
  counts_.heldFor = heldFor;
  // Also keeps the line moving while no result comes in.
  drawWhenDue(Clock::now());
}

void TerminalProgress::drawWhenDue(Clock::time_point now) {
  if (now - drawn_ >= kRedrawEvery) draw(now);
}

void TerminalProgress::draw(Clock::time_point now) {
  counts_.elapsed = now - started_;
  drawn_ = now;
  logging::showStatusLine(progressText(counts_, terminalWidth()));
}

}  // namespace kestrovan::progress
