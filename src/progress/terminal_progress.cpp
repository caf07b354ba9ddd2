#include "progress/terminal_progress.h"

#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string_view>

#include "logging/status_line.h"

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

// The file's size now: what its upload sent, near enough for a rate. 0 when it is gone.
std::uint64_t sizeOf(const std::string& filePath) {
  struct stat status {};
  if (::stat(filePath.c_str(), &status) != 0) return 0;
  return static_cast<std::uint64_t>(status.st_size);
}

}  // namespace

bool progressWanted(bool verbose, bool turnedOff) {
  if (verbose || turnedOff || ::isatty(STDERR_FILENO) != 1) return false;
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
  if (const Clock::time_point now = Clock::now(); now - drawn_ >= kRedrawEvery) draw(now);
}

void TerminalProgress::draw(Clock::time_point now) {
  counts_.elapsed = now - started_;
  drawn_ = now;
  logging::showStatusLine(progressText(counts_, terminalWidth()));
}

}  // namespace kestrovan::progress
