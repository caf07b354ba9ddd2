#pragma once
// One file's upload as a record of the run's loop: its file, its attempts through the client,
// its waits, and its log lines, held until the run writes them in upload order.

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "http/client.h"
#include "http/transfer_loop.h"
#include "logging/logger.h"
#include "posix/open_regular.h"
#include "upload/upload_run.h"
#include "upload/upload_step.h"

namespace kestrovan::upload {

/// How an upload ended.
enum class Ending { kUploaded, kFailed };

/// What every upload of the run uses: the run's settings, its endpoint read once, one client, one loop.
struct UploadContext {
  const UploadRun& run;
  const Result<http::UrlParts>& endpoint;
  const http::Client& client;
  http::TransferLoop& loop;
};

class FileUpload {
 public:
  /// Opens the file, only if it is still the one `checked`, and sends its first attempt. The loop
  /// wakes `tag` whenever it should be advanced.
  FileUpload(const UploadContext& context, const std::string& filePath, const posix::FileId& checked,
             http::WakeTag tag);
  FileUpload(const FileUpload&) = delete;
  FileUpload& operator=(const FileUpload&) = delete;

  /// Moves on after a turn of the loop that woke it, `now`.
  void advance(Clock::time_point now);
  /// How it ended, once it has: its lines are then all held.
  std::optional<Ending> ending() const { return ending_; }
  /// When it is tried again, while it waits for that.
  std::optional<Clock::time_point> retryAt() const;
  /// A 429's wait, once: no new upload starts before it is over.
  std::optional<Clock::time_point> takeStartHold() { return std::exchange(startHold_, std::nullopt); }
  /// Its log lines, each ending in a line break.
  logging::HeldLines& lines() { return held_; }

 private:
  // `failed`: the transport error the event came with, reported if the upload ends there.
  void act(const UploadEvent& event, Clock::time_point now, std::optional<Error> failed = std::nullopt);
  void sendAttempt();
  void takeOutcome(Clock::time_point now);
  void report(Result<http::Response> answer);
  void finish(Ending ending);
  void describe(const std::string& line) const;

  const UploadContext& context_;
  const std::string& filePath_;
  const http::WakeTag tag_;
  logging::HeldLines held_;
  const logging::Logger log_;
  // Kept open for every attempt, and closed once the answer has been read.
  std::optional<posix::RegularFile> file_;
  UploadRecord record_;
  std::unique_ptr<http::Send> send_;
  Clock::time_point attemptStarted_;
  // The last answer: reported if no attempt follows it.
  std::optional<http::Response> waitedOn_;
  std::optional<Clock::time_point> waitUntil_;
  std::optional<Clock::time_point> startHold_;
  std::optional<Ending> ending_;
};

}  // namespace kestrovan::upload
