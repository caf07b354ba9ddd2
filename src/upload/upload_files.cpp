#include "upload/upload_files.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <utility>

#include "logging/logger.h"
#include "posix/joining_thread.h"
#include "upload/upload_asset.h"

namespace kestrovan::upload {
namespace {

bool uploadAndLog(const std::string& filePath, const UploadRun& run, const Sharing& sharing) {
  const std::optional<std::string> url =
      uploadAsset(run.apiKey, run.uploadEndpoint, run.version, filePath, run.attemptTimeout, sharing);
  if (!url) return false;
  logging::Get().info().str("filepath", filePath).str("url", *url).send("Cached Asset URL");
  return true;
}

// One file's finished upload: its log lines, not yet written, and whether it succeeded.
struct Outcome {
  std::string lines;
  bool ok = false;
};

// Workers take the files in order and keep their lines; this thread writes them in order.
class SideBySide {
 public:
  SideBySide(const std::vector<std::string>& filePaths, const UploadRun& run)
      : filePaths_(filePaths), run_(run), outcomes_(filePaths.size()) {}

  std::size_t run(long concurrency) {
    std::size_t failed = 0;
    {
      std::vector<posix::JoiningThread> workers;
      const std::size_t count = std::min(static_cast<std::size_t>(concurrency), filePaths_.size());
      workers.reserve(count);
      for (std::size_t i = 0; i < count; ++i) workers.emplace_back([this] { work(); });
      for (std::size_t index = 0; index < filePaths_.size(); ++index) {
        const Outcome outcome = awaitOutcome(index);
        logging::Get().writeHeld(outcome.lines);
        if (!outcome.ok) ++failed;
      }
    }
    return failed;
  }

 private:
  // The next file to start, once no 429 holds starts back; nothing when all have started.
  std::optional<std::size_t> nextFile() {
    const std::lock_guard lock(startMutex_);
    if (next_ == filePaths_.size()) return std::nullopt;
    gate_.waitUntilOpen();
    return next_++;
  }

  void work() {
    const Sharing sharing{.loop = &loop_, .gate = &gate_};
    while (const std::optional<std::size_t> index = nextFile()) {
      logging::HeldLines held;
      const bool ok = uploadAndLog(filePaths_[*index], run_, sharing);
      Outcome outcome{.lines = held.take(), .ok = ok};
      const std::lock_guard lock(outcomesMutex_);
      outcomes_[*index] = std::move(outcome);
      finished_.notify_all();
    }
  }

  // Lets go of the lines as soon as they are taken, so only unwritten ones are held.
  Outcome awaitOutcome(std::size_t index) {
    std::unique_lock lock(outcomesMutex_);
    finished_.wait(lock, [&] { return outcomes_[index].has_value(); });
    Outcome outcome = std::move(*outcomes_[index]);
    outcomes_[index].reset();
    return outcome;
  }

  const std::vector<std::string>& filePaths_;
  const UploadRun& run_;
  http::TransferLoop loop_;
  StartGate gate_;
  std::mutex startMutex_;
  std::size_t next_ = 0;
  std::mutex outcomesMutex_;
  std::condition_variable finished_;
  std::vector<std::optional<Outcome>> outcomes_;
};

}  // namespace

std::size_t uploadFiles(const std::vector<std::string>& filePaths, const UploadRun& run, long concurrency) {
  if (concurrency <= 1) {
    std::size_t failed = 0;
    for (const std::string& filePath : filePaths) {
      if (!uploadAndLog(filePath, run, Sharing{})) ++failed;
    }
    return failed;
  }
  return SideBySide(filePaths, run).run(concurrency);
}

}  // namespace kestrovan::upload
