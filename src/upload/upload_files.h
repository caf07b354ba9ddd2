#pragma once
// Uploading a run's font files, one at a time or several side by side, and logging each one's
// outcome: every upload is a record driven by one loop on the calling thread.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "posix/clock.h"
#include "posix/open_regular.h"
#include "upload/upload_run.h"

namespace kestrovan::upload {

/// How a run's uploads ended, beyond those that gave a URL.
struct UploadTally {
  /// Ended without a URL, the reason logged.
  std::size_t failed = 0;
  /// Cut short by a stop signal, never started after one, or their results dropped unwritten
  /// when the stop was forced; nothing logged for them.
  std::size_t unfinished = 0;
  /// The stop signal that ended the run, if one came before it was over.
  std::optional<int> stoppedBy;
};

/// How many files side-by-side uploads may run ahead of the oldest result not yet written,
/// per upload at once: the bound on the results held back for their turn.
inline constexpr std::size_t kWindowPerUpload = 4;
/// The bound on the bytes of those results: no upload starts while they hold more. A result
/// quoting a large answer escapes each control byte to six, so files alone bound nothing.
inline constexpr std::size_t kMaxHeldBytes = std::size_t{64} << 20;

/// How many uploads may run at once with `freeDescriptors` left, at least one: each holds
/// its file and a connection and may resolve a name, and the run keeps a few for itself.
std::size_t uploadsWithin(std::uint64_t freeDescriptors);

/// Uploads `filePaths`, each only if it is still the file `fileIds` (by index) says was checked,
/// up to `concurrency` at once, started in their order, and logs each one's URL or failure. Each
/// file's lines are written together, files in their order, whichever finishes first. After a
/// stop signal no upload starts, those in flight are abandoned, and the results already in are
/// still written in order. Every wait is timed by `clock`.
UploadTally uploadFiles(const std::vector<std::string>& filePaths, const std::vector<posix::FileId>& fileIds,
                        const UploadRun& run, long concurrency, posix::Clock& clock = posix::Clock::steady());

}  // namespace kestrovan::upload
