#pragma once
// Uploading a run's font files, one at a time or several side by side, and logging each one's outcome.

#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

namespace kestrovan::upload {

/// What every upload of a run has in common.
struct UploadRun {
  std::string apiKey;
  std::string uploadEndpoint;
  std::string version;
  /// Zero: no limit.
  std::chrono::nanoseconds attemptTimeout{0};
};

/// Uploads `filePaths`, up to `concurrency` at once, started in their order, and logs each one's
/// URL or failure. Each file's lines are written together, files in their order, whichever
/// finishes first. Returns how many failed.
std::size_t uploadFiles(const std::vector<std::string>& filePaths, const UploadRun& run, long concurrency);

}  // namespace kestrovan::upload
