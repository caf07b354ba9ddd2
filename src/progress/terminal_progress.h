#pragma once
// A run's progress as one line on standard error, rewritten in place while the uploads go on.

#include <chrono>
#include <cstddef>
#include <string>

#include "progress/progress_text.h"

namespace kestrovan::progress {

/// Whether a run shows its progress: standard error is a terminal whose TERM is set and not
/// "dumb", standard output is no pipe or socket (a program reading it, such as `| jq`, may write
/// to the same terminal, into the line), and neither `verbose` (whose lines take standard error)
/// nor `turnedOff` says no.
bool progressWanted(bool verbose, bool turnedOff);

/// Draws the line as the results come in, at most ten times a second, and erases it when it
/// goes, so that the run's last output starts on a clean line. Fed on one thread.
class TerminalProgress {
 public:
  /// Shows "0 of `total` files" at once.
  explicit TerminalProgress(std::size_t total);
  ~TerminalProgress();
  TerminalProgress(const TerminalProgress&) = delete;
  TerminalProgress& operator=(const TerminalProgress&) = delete;

  /// A file's result is in; its size counts as sent.
  void fileDone(const std::string& filePath, bool uploaded);
  /// What the run waits for now (RunWaits): shown instead of the time left while it lasts.
  void waiting(std::size_t retrying, std::chrono::nanoseconds retryIn, std::chrono::nanoseconds heldFor);

 private:
  using Clock = std::chrono::steady_clock;

  void draw(Clock::time_point now);
  void drawWhenDue(Clock::time_point now);

  ProgressCounts counts_;
  Clock::time_point started_;
  Clock::time_point drawn_;
};

}  // namespace kestrovan::progress
