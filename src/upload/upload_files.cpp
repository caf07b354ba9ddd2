#include "upload/upload_files.h"

#include <algorithm>
#include <deque>
#include <memory>
#include <new>
#include <string_view>
#include <utility>

#include "http/client.h"
#include "http/transfer_loop.h"
#include "http/url.h"
#include "logging/logger.h"
#include "logging/status_line.h"
#include "posix/stop_signals.h"
#include "upload/file_upload.h"

namespace kestrovan::upload {
namespace {

// How long a turn of the loop may last when nothing else bounds it.
constexpr std::chrono::seconds kLongestTurn{1};
// How soon standard error is tried again when it took less than it was given: rarely full, it
// is not polled beside the transfers.
constexpr std::chrono::milliseconds kStderrRetry{50};

// Standard error deferred for the run's lifetime (logging::deferStderr), whatever way it ends.
struct StderrDeferred {
  StderrDeferred() { logging::deferStderr(); }
  ~StderrDeferred() { logging::endStderrDeferral(); }
  StderrDeferred(const StderrDeferred&) = delete;
  StderrDeferred& operator=(const StderrDeferred&) = delete;
};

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
// 429's hold allow, turns the transfer loop, moves on the uploads it woke, and writes finished
// files' lines in order, as far as standard output takes them without waiting: a slow reader
// holds back new starts, never the transfers under way or their clocks. Each upload's wake tag
// is its index plus one.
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
    const StderrDeferred deferred;
    while (written_ < filePaths_.size()) {
      if (const std::optional<int> signal = posix::stopSignal()) {
        abandon(*signal);
        break;
      }
      startAllowed();
      // Standard output is polled only when it may be written: not while standard error finishes
      // a line, for which the turn is short instead.
      const bool stdoutWaits = !unwritten_.empty() && !logging::stderrMidLine();
      loop_.turn(nextWake(), posix::stopSignalDescriptor(), stdoutWaits ? logging::Get().fd() : -1);
      for (const http::WakeTag tag : loop_.takeWoken()) advance(static_cast<std::size_t>(tag - 1));
      writeInOrder();
      writeWhatFits();
      stderrWaiting_ = logging::stderrBacklog();
      tellWaits();
    }
    // With nothing left to run, the rest may wait for the reader, or for a stop to be forced.
    writeTheRest();
    tally_.unfinished += filePaths_.size() - written_;
    // A signal that came as the last result was written still stops the run, and one that
    // forced the stop is the one it ends by.
    if (!tally_.stoppedBy || posix::forcedStop()) tally_.stoppedBy = posix::stopSignal();
    return tally_;
  }

 private:
  bool mayStart(Clock::time_point now) const {
    return next_ < filePaths_.size() && active_ < concurrency_ && next_ < written_ + window_ &&
           heldBytes_ + unwrittenBytes_ + stderrWaiting_ < kMaxHeldBytes && now >= startsHeldUntil_;
  }

  void startAllowed() {
    while (mayStart(loop_.clock().now())) {
      Slot& slot = window_slots_.emplace_back();
      const std::size_t index = next_++;
      ++active_;
      guarded(slot, index, [&] {
        slot.upload = std::make_unique<FileUpload>(context_, filePaths_[index], fileIds_[index], index + 1);
      });
      collect(slot);
    }
  }

  // Runs one step of an upload; a failure to allocate fails this upload only, logged like any
  // other failed request.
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

  // The uploads' own waits are the loop's timers; the run's is the 429's hold on new uploads.
  Clock::time_point nextWake() const {
    const Clock::time_point now = loop_.clock().now();
    Clock::time_point wake = now + (stderrWaiting_ > 0 ? Clock::duration(kStderrRetry) : kLongestTurn);
    if (next_ < filePaths_.size() && startsHeldUntil_ > now) wake = std::min(wake, startsHeldUntil_);
    return wake;
  }

  // A wake for a file already written, or over, is one that came after it stopped waiting.
  void advance(std::size_t index) {
    if (index < written_ || index >= next_) return;
    Slot& slot = window_slots_[index - written_];
    if (!slot.upload) return;
    guarded(slot, index, [&] { slot.upload->advance(loop_.clock().now()); });
    collect(slot);
  }

  // Tells the run's owner what it waits for now (its progress line says so).
  void tellWaits() const {
    if (!run_.onTurn) return;
    const Clock::time_point now = loop_.clock().now();
    RunWaits waits;
    std::optional<Clock::time_point> firstRetry;
    for (const Slot& slot : window_slots_) {
      if (!slot.upload) continue;
      if (const std::optional<Clock::time_point> at = slot.upload->retryAt()) {
        ++waits.retrying;
        firstRetry = std::min(firstRetry.value_or(*at), *at);
      }
    }
    if (firstRetry) waits.retryIn = std::max<Clock::duration>(*firstRetry - now, Clock::duration::zero());
    if (next_ < filePaths_.size() && startsHeldUntil_ > now) waits.heldFor = startsHeldUntil_ - now;
    run_.onTurn(waits);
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
    if (!slot.lines.empty()) {
      unwrittenBytes_ += slot.lines.size();
      unwritten_.push_back(std::move(slot.lines));
    }
    if (*slot.ending == Ending::kFailed) ++tally_.failed;
    if (run_.onResult) run_.onResult(filePath, *slot.ending == Ending::kUploaded);
  }

  void dropWritten(std::size_t bytes) {
    unwrittenBytes_ -= bytes;
    unwrittenFrom_ += bytes;
    if (unwrittenFrom_ < unwritten_.front().size()) return;
    unwritten_.pop_front();
    unwrittenFrom_ = 0;
  }

  // Standard output and error may be one pipe: neither begins while the other is inside a line.
  bool stdoutMidLine() const { return unwrittenFrom_ > 0 && unwritten_.front()[unwrittenFrom_ - 1] != '\n'; }

  void writeWhatFits() {
    if (logging::stderrMidLine()) return;
    while (!unwritten_.empty()) {
      const std::string_view rest = std::string_view(unwritten_.front()).substr(unwrittenFrom_);
      const std::size_t taken = logging::Get().writeHeldNow(rest);
      dropWritten(taken);
      if (taken < rest.size()) break;
    }
    logging::setStdoutMidLine(stdoutMidLine());
  }

  void writeTheRest() {
    // The line under way first, then what waits for standard error, then the other lines.
    if (stdoutMidLine()) writeFront();
    logging::endStderrDeferral();
    while (!unwritten_.empty()) {
      if (posix::forcedStop()) {
        // Their results never reach the reader: for it, those uploads did not finish.
        tally_.unfinished += unwritten_.size();
        unwritten_.clear();
        unwrittenFrom_ = 0;
        unwrittenBytes_ = 0;
        return;
      }
      writeFront();
    }
  }

  void writeFront() {
    const std::string_view rest = std::string_view(unwritten_.front()).substr(unwrittenFrom_);
    logging::Get().writeHeld(rest);
    dropWritten(rest.size());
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
  // Finished files' lines standard output has not taken yet, each file's whole, oldest first,
  // and how much of the first it has; they count against the held bytes' bound.
  std::deque<std::string> unwritten_;
  std::size_t unwrittenFrom_ = 0;
  std::size_t unwrittenBytes_ = 0;
  // What standard error has not taken yet (logging::stderrBacklog), after the last turn.
  std::size_t stderrWaiting_ = 0;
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
