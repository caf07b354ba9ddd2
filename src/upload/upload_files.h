#pragma once
// Uploading a run's font files, one at a time or several side by side, and logging each one's outcome.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "posix/open_regular.h"

namespace kestrovan::upload {

/// What every upload of a run has in common.
struct UploadRun {
  std::string apiKey;
  std::string uploadEndpoint;
  std::string version;
  /// Zero: no limit.
  std::chrono::nanoseconds attemptTimeout{0};
};

/// How a run's uploads ended, beyond those that gave a URL.
struct UploadTally {
  /// Ended without a URL, the reason logged.
  std::size_t failed = 0;
  /// Cut short by a stop signal, or never started after one; nothing logged for them.
  std::size_t unfinished = 0;
};

/// How many files side-by-side uploads may run ahead of the oldest result not yet written,
/// per upload at once: the bound on the results held back for their turn.
inline constexpr std::size_t kWindowPerUpload = 4;

/// How many uploads may run at once with `freeDescriptors` left, at least one: each holds
/// its file and a connection and may resolve a name, and the run keeps a few for itself.
std::size_t uploadsWithin(std::uint64_t freeDescriptors);

/// Uploads `filePaths`, each only if it is still the file `fileIds` (by index) says was checked,
/// up to `concurrency` at once, started in their order, and logs each one's URL or failure. Each file's lines are written together, files in their order, whichever
/// finishes first. After a stop signal no upload starts, those in flight are abandoned, and
/// the results already in are still written in order.
UploadTally uploadFiles(const std::vector<std::string>& filePaths, const std::vector<posix::FileId>& fileIds,
                        const UploadRun& run, long concurrency);

}  // namespace kestrovan::upload
