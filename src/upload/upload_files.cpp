#include "upload/upload_files.h"

#include <algorithm>
#include <deque>
#include <memory>
#include <new>
#include <utility>

#include "http/client.h"
#include "http/transfer_loop.h"
#include "http/url.h"
#include "logging/logger.h"
#include "posix/stop_signals.h"
#include "upload/file_upload.h"

namespace kestrovan::upload {
namespace {

// How long a turn of the loop may last when nothing else bounds it.
constexpr std::chrono::seconds kLongestTurn{1};

// One file of the window: under way, or over with its lines held until its turn to be written.
struct Slot {
  std::unique_ptr<FileUpload> upload;
  std::string lines;
  std::optional<Ending> ending;  // nothing: abandoned after a stop signal
  bool over = false;
};

http::ClientSettings clientSettingsFor(const UploadRun& run) {
  http::ClientSettings settings = http::ClientSettings::fromEnvironment("kestrovan-cli/" + run.version);
  settings.attemptTimeout = run.attemptTimeout;
  if (run.tlsHandshakeTimeout.count() > 0) settings.tlsHandshakeTimeout = run.tlsHandshakeTimeout;
  return settings;
}

// The run's one loop: it starts files in their order while the window, the held bytes and a
// 429's hold allow, turns the transfer loop, moves every upload on, and writes finished files'
// lines in order.
class Run {
 public:
  Run(const std::vector<std::string>& filePaths, const std::vector<posix::FileId>& fileIds, const UploadRun& run,
      std::size_t concurrency, posix::Clock& clock)
      : filePaths_(filePaths),
        fileIds_(fileIds),
        run_(run),
        loop_(clock),
        endpoint_(http::parseUrl(run.uploadEndpoint)),
        client_(clientSettingsFor(run)),
        context_{.run = run, .endpoint = endpoint_, .client = client_, .loop = loop_},
        concurrency_(concurrency),
        window_(kWindowPerUpload * concurrency) {}

  UploadTally run() {
    while (written_ < filePaths_.size()) {
      if (const std::optional<int> signal = posix::stopSignal()) {
        abandon(*signal);
        break;
      }
      startAllowed();
      loop_.turn(nextWake(), posix::stopSignalDescriptor());
      advanceAll();
      writeInOrder();
    }
    tally_.unfinished += filePaths_.size() - written_;
    // A signal that came as the last result was written still stops the run.
    if (!tally_.stoppedBy) tally_.stoppedBy = posix::stopSignal();
    return tally_;
  }

 private:
  bool mayStart(Clock::time_point now) const {
    return next_ < filePaths_.size() && active_ < concurrency_ && next_ < written_ + window_ &&
           heldBytes_ < kMaxHeldBytes && now >= startsHeldUntil_;
  }

  void startAllowed() {
    while (mayStart(loop_.clock().now())) {
      Slot& slot = window_slots_.emplace_back();
      const std::size_t index = next_++;
      ++active_;
      guarded(slot, index,
              [&] { slot.upload = std::make_unique<FileUpload>(context_, filePaths_[index], fileIds_[index]); });
      collect(slot);
    }
  }

  // Runs one step of an upload; a failure to allocate (a font bigger than the memory left, say)
  // fails this upload only, logged like any other failed request.
  template <typename Step>
  void guarded(Slot& slot, std::size_t index, Step&& step) {
    try {
      step();
    } catch (const std::bad_alloc&) {
      slot.upload.reset();
      slot.lines = logging::Get()
                       .err(Error("out of memory"))
                       .str("filepath", filePaths_[index])
                       .finishLine("Error requesting asset upload");
      slot.ending = Ending::kFailed;
      finishSlot(slot);
    }
  }

  void finishSlot(Slot& slot) {
    slot.over = true;
    --active_;
    heldBytes_ += slot.lines.size();
  }

  // Takes what an upload has to say after a step: a 429's hold, and its lines once it is over.
  void collect(Slot& slot) {
    if (!slot.upload) return;
    if (const std::optional<Clock::time_point> hold = slot.upload->takeStartHold()) {
      startsHeldUntil_ = std::max(startsHeldUntil_, *hold);
    }
    if (!slot.upload->ending()) return;
    slot.ending = slot.upload->ending();
    slot.lines = slot.upload->lines().take();
    slot.upload.reset();
    finishSlot(slot);
  }

  Clock::time_point nextWake() const {
    const Clock::time_point now = loop_.clock().now();
    Clock::time_point wake = now + kLongestTurn;
    if (next_ < filePaths_.size() && startsHeldUntil_ > now) wake = std::min(wake, startsHeldUntil_);
    for (const Slot& slot : window_slots_) {
      if (!slot.upload) continue;
      if (const std::optional<Clock::time_point> at = slot.upload->wakeAt()) wake = std::min(wake, *at);
    }
    return wake;
  }

  void advanceAll() {
    const Clock::time_point now = loop_.clock().now();
    for (std::size_t i = 0; i < window_slots_.size(); ++i) {
      Slot& slot = window_slots_[i];
      if (!slot.upload) continue;
      guarded(slot, written_ + i, [&] { slot.upload->advance(now); });
      collect(slot);
    }
  }

  // Writes each finished file's lines, oldest first, up to the first one still under way.
  void writeInOrder() {
    while (!window_slots_.empty() && window_slots_.front().over) {
      report(window_slots_.front(), filePaths_[written_]);
      window_slots_.pop_front();
      ++written_;
    }
  }

  void report(Slot& slot, const std::string& filePath) {
    heldBytes_ -= slot.lines.size();
    if (!slot.ending) {
      ++tally_.unfinished;
      return;
    }
    logging::Get().writeHeld(slot.lines);
    if (*slot.ending == Ending::kFailed) ++tally_.failed;
    if (run_.onResult) run_.onResult(filePath, *slot.ending == Ending::kUploaded);
  }

  // After a stop signal: the uploads under way are abandoned, what they logged on the way is
  // not their file's fault and is dropped; the results already in are written in order.
  void abandon(int signal) {
    tally_.stoppedBy = signal;
    for (Slot& slot : window_slots_) {
      if (slot.over) continue;
      slot.upload.reset();
      slot.ending.reset();
      slot.over = true;
    }
    writeInOrder();
  }

  const std::vector<std::string>& filePaths_;
  const std::vector<posix::FileId>& fileIds_;
  const UploadRun& run_;
  // Declared before the uploads, whose transfers it runs: it goes after them.
  http::TransferLoop loop_;
  const Result<http::UrlParts> endpoint_;
  const http::Client client_;
  const UploadContext context_;
  const std::size_t concurrency_;
  const std::size_t window_;
  // Files [written_, next_): each one's slot, in order.
  std::deque<Slot> window_slots_;
  std::size_t next_ = 0;
  std::size_t written_ = 0;
  std::size_t active_ = 0;
  std::size_t heldBytes_ = 0;
  Clock::time_point startsHeldUntil_{};
  UploadTally tally_;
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
                        const UploadRun& run, long concurrency, posix::Clock& clock) {
  return Run(filePaths, fileIds, run, static_cast<std::size_t>(std::max(concurrency, 1L)), clock).run();
}

}  // namespace kestrovan::upload
