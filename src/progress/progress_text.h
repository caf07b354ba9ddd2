#pragma once
// The text of a run's progress line: a pure function of the run's counts.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

namespace kestrovan::progress {

/// Where a run's uploads stand.
struct ProgressCounts {
  std::size_t total = 0;                ///< files to upload
  std::size_t done = 0;                 ///< files whose result is in, the failed ones included
  std::size_t failed = 0;               ///< of those, the ones without a URL
  std::uint64_t bytesSent = 0;          ///< the sizes of the files done
  std::chrono::nanoseconds elapsed{0};  ///< since the first upload started
  std::size_t retrying = 0;             ///< files waiting to be tried again
  std::chrono::nanoseconds retryIn{0};  ///< until the first of them is
  std::chrono::nanoseconds heldFor{0};  ///< how long the server still holds new uploads back
};

/// "3 of 10 files, 1 failed, 12.5 KiB/s, 42s left": the time left from the time per file so far;
/// during a wait, what it waits for instead ("retrying 2 files in 4s", "held by the server for 3s").
/// Cut to `width` - 1 columns when longer, so that a terminal never wraps it; 0: not cut.
std::string progressText(const ProgressCounts& counts, std::size_t width);

}  // namespace kestrovan::progress
