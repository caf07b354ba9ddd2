#include "upload/upload_files.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <new>
#include <optional>
#include <utility>

#include "logging/logger.h"
#include "posix/joining_thread.h"
#include "posix/stop_signals.h"
#include "upload/upload_asset.h"

namespace kestrovan::upload {
namespace {

enum class Ending { kUploaded, kFailed, kAbandoned };

// One file's finished upload: its log lines, not yet written, and how it ended.
struct Outcome {
  std::string lines;
  Ending ending = Ending::kFailed;
};

// The file's upload; a failure to allocate (a font bigger than the memory left, say) fails
// this upload only, logged like any other failed request.
std::optional<std::string> uploadWithinMemory(const std::string& filePath, const posix::FileId& checked,
                                              const UploadRun& run, const Sharing& sharing) {
  try {
    return uploadAsset(run.apiKey, run.uploadEndpoint, run.version, filePath, checked, run.attemptTimeout, sharing);
  } catch (const std::bad_alloc&) {
    logging::Get().err(Error("out of memory")).str("filepath", filePath).send("Error requesting asset upload");
    return std::nullopt;
  }
}

// Uploads one file with its lines held back. An upload cut short by a stop signal is
// abandoned: what it logged on the way is not the file's fault, and is dropped.
Outcome uploadHeld(const std::string& filePath, const posix::FileId& checked, const UploadRun& run,
                   const Sharing& sharing) {
  logging::HeldLines held;
  const std::optional<std::string> url = uploadWithinMemory(filePath, checked, run, sharing);
  if (url) {
    logging::Get().info().str("filepath", filePath).str("url", *url).send("Cached Asset URL");
    return {.lines = held.take(), .ending = Ending::kUploaded};
  }
  if (posix::stopSignal()) return {.lines = {}, .ending = Ending::kAbandoned};
  return {.lines = held.take(), .ending = Ending::kFailed};
}

// Writes a finished upload's lines and counts how it ended.
void report(const Outcome& outcome, UploadTally& tally) {
  logging::Get().writeHeld(outcome.lines);
  if (outcome.ending == Ending::kFailed) ++tally.failed;
  if (outcome.ending == Ending::kAbandoned) ++tally.unfinished;
}

// Workers take the files in order and keep their lines; this thread writes them in order. A
// worker starts a file only within a window ahead of the oldest result not yet written, so a
// stalled upload holds back a bounded number of results, not the rest of the run.
class SideBySide {
 public:
  SideBySide(const std::vector<std::string>& filePaths, const std::vector<posix::FileId>& fileIds, const UploadRun& run,
             std::size_t concurrency)
      : filePaths_(filePaths),
        fileIds_(fileIds),
        run_(run),
        concurrency_(std::min(concurrency, filePaths.size())),
        window_(kWindowPerUpload * concurrency),
        outcomes_(filePaths.size()) {}

  UploadTally run() {
    UploadTally tally;
    std::size_t written = 0;
    {
      const posix::StopListener onStop([this] {
        const std::lock_guard lock(stateMutex_);
        changed_.notify_all();
      });
      std::vector<posix::JoiningThread> workers;
      workers.reserve(concurrency_);
      for (std::size_t i = 0; i < concurrency_; ++i) workers.emplace_back([this] { work(); });
      for (; written < filePaths_.size(); ++written) {
        const std::optional<Outcome> outcome = awaitOutcome(written);
        if (!outcome) break;
        report(*outcome, tally);
      }
    }
    tally.unfinished += filePaths_.size() - written;
    return tally;
  }

 private:
  // The next file to start, once no 429 holds starts back and the window lets it; nothing
  // when all have started or a stop signal came.
  std::optional<std::size_t> nextFile() {
    const std::lock_guard startLock(startMutex_);
    gate_.waitUntilOpen();
    std::unique_lock lock(stateMutex_);
    changed_.wait(lock, [&] { return stopping() || next_ < written_ + window_; });
    if (stopping() || next_ == filePaths_.size()) return std::nullopt;
    return next_++;
  }

  void work() {
    const Sharing sharing{.loop = &loop_, .gate = &gate_};
    while (const std::optional<std::size_t> index = nextFile()) {
      Outcome outcome = uploadHeld(filePaths_[*index], fileIds_[*index], run_, sharing);
      const std::lock_guard lock(stateMutex_);
      outcomes_[*index] = std::move(outcome);
      changed_.notify_all();
    }
  }

  // The outcome of file `index`, once it has one; nothing when a stop signal came before it
  // started. Taking it moves the window on, and lets go of its lines once written.
  std::optional<Outcome> awaitOutcome(std::size_t index) {
    std::unique_lock lock(stateMutex_);
    changed_.wait(lock, [&] { return outcomes_[index].has_value() || (stopping() && index >= next_); });
    if (!outcomes_[index]) return std::nullopt;
    std::optional<Outcome> outcome = std::move(outcomes_[index]);
    outcomes_[index].reset();
    written_ = index + 1;
    changed_.notify_all();
    return outcome;
  }

  static bool stopping() { return posix::stopSignal().has_value(); }

  const std::vector<std::string>& filePaths_;
  const std::vector<posix::FileId>& fileIds_;
  const UploadRun& run_;
  const std::size_t concurrency_;
  const std::size_t window_;
  http::TransferLoop loop_;
  StartGate gate_;
  // Held while a worker waits for its turn to start, so that files start in order.
  std::mutex startMutex_;
  // Guards what follows; changed_ tells of a new outcome, a written one, or a stop signal.
  std::mutex stateMutex_;
  std::condition_variable changed_;
  std::size_t next_ = 0;
  std::size_t written_ = 0;
  std::vector<std::optional<Outcome>> outcomes_;
};

}  // namespace

std::size_t uploadsWithin(std::uint64_t freeDescriptors) {
  // The file, the connection's socket, and a name resolver's pair of sockets.
  constexpr std::uint64_t kPerUpload = 4;
  // The transfer loop's wake-up pair, the trusted roots being read, and room to spare.
  constexpr std::uint64_t kKeptForTheRun = 8;
  if (freeDescriptors <= kKeptForTheRun + kPerUpload) return 1;
  return static_cast<std::size_t>(std::min<std::uint64_t>((freeDescriptors - kKeptForTheRun) / kPerUpload, SIZE_MAX));
}

UploadTally uploadFiles(const std::vector<std::string>& filePaths, const std::vector<posix::FileId>& fileIds,
                        const UploadRun& run, long concurrency) {
  if (concurrency > 1) return SideBySide(filePaths, fileIds, run, static_cast<std::size_t>(concurrency)).run();
  UploadTally tally;
  for (std::size_t index = 0; index < filePaths.size(); ++index) {
    if (posix::stopSignal()) {
      tally.unfinished += filePaths.size() - index;
      break;
    }
    report(uploadHeld(filePaths[index], fileIds[index], run, Sharing{}), tally);
  }
  return tally;
}

}  // namespace kestrovan::upload
