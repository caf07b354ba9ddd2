#pragma once
// What every upload of a run has in common: one value, set once, read by every upload.

#include <chrono>
#include <functional>
#include <string>

namespace kestrovan::upload {

struct UploadRun {
  std::string apiKey;
  std::string uploadEndpoint;
  std::string version;
  /// Zero: no limit.
  std::chrono::nanoseconds attemptTimeout{0};
  /// Zero: the HTTP client's own limit.
  std::chrono::milliseconds tlsHandshakeTimeout{0};
  /// Told of each file's result as its lines are written: in upload order, never of an upload
  /// abandoned after a stop signal. May be empty.
  std::function<void(const std::string& filePath, bool uploaded)> onResult;
};

}  // namespace kestrovan::upload
