#pragma once
// What every upload of a run has in common: one value, set once, read by every upload.

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>

namespace kestrovan::upload {

/// What a run is waiting for, beyond answers: files to be tried again, and a server's hold.
struct RunWaits {
  /// Uploads waiting to be tried again, and how long until the first of them is.
  std::size_t retrying = 0;
  std::chrono::nanoseconds retryIn{0};
  /// How long the server's 429 still holds new uploads back; zero when it does not.
  std::chrono::nanoseconds heldFor{0};
};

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
  /// Told what the run waits for after each turn of its loop, which turns at least once a
  /// second. May be empty.
  std::function<void(const RunWaits& waits)> onTurn;
};

}  // namespace kestrovan::upload
