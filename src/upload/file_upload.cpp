/*
 * Runs one file's upload as a state machine moved on by advance(). The constructor opens the file
 * and gives act() the first event; later events come from a finished wait or a finished send.
 * act() asks decide() what follows and then sends, waits or reports. send_, waitUntil_ and ending_
 * mark which state the upload is in, and once finish() has set the ending, advance() does nothing
 * more.
 */
#include "upload/file_upload.h"

#include <utility>

#include "logging/verbose.h"
#include "upload/descriptions.h"
#include "upload/request.h"
#include "upload/response.h"
#include "upload/retry_wait.h"

namespace kestrovan::upload {
// The context and the path are kept as references and must outlive this object. held_ is declared
// before log_ because the logger is made from it. If opening fails, ending() is already set when
// the constructor returns.
FileUpload::FileUpload(const UploadContext& context, const std::string& filePath, const posix::FileId& checked,
                       http::WakeTag tag)
    : context_(context), filePath_(filePath), tag_(tag), log_(logging::Get().heldIn(held_)) {
  Result<posix::RegularFile> opened = posix::openCheckedFile(filePath, checked);
  if (!opened) {
    log_.err(opened.error()).str("filepath", filePath).send("Error occurred while opening file");
    finish(Ending::kFailed);
    return;
  }
  file_.emplace(std::move(*opened));
  act(Opened{}, context_.loop.clock().now());
}

void FileUpload::describe(const std::string& line) const { logging::describe(filePath_ + ": " + line); }

void FileUpload::act(const UploadEvent& event, Clock::time_point now, std::optional<Error> failed) {
  // Drawn only for a wait: a failing random source is logged only when it mattered.
  const auto* answered = std::get_if<Answered>(&event);
  const std::chrono::milliseconds jitter =
      answered && answered->status && isRetryable(*answered->status) ? drawJitter(log_) : std::chrono::milliseconds(0);
  const UploadAction action = decide(record_, event, now, jitter);
  if (std::holds_alternative<SendAttempt>(action)) {
    sendAttempt();
  } else if (const auto* wait = std::get_if<WaitUntil>(&action)) {
    waitUntil_ = wait->until;
    context_.loop.wakeAt(wait->until, tag_);
    if (wait->holdStarts) startHold_ = wait->until;
    if (logging::verbose() && answered && answered->status) {
      logging::describe(
          waitDescription(filePath_, *answered->status, wait->until - now, record_.attempts == kMaxAttempts));
    }
  } else if (failed) {
    report(std::move(*failed));
  } else {
    // Needs a kept answer: takeOutcome() stores it before calling act(), and it stays through the
    // wait, so an upload that ends with WaitOver reports the answer that began the wait.
    report(std::move(*waitedOn_));
  }
}

void FileUpload::sendAttempt() {
  // Counted before sending, so the attempt under way is included when its outcome is logged and
  // judged.
  ++record_.attempts;
  waitedOn_.reset();
  std::optional<http::Request> request =
      getUploadRequest(file_->fd.get(), filePath_, context_.run, context_.endpoint, log_);
  if (!request) {
    finish(Ending::kFailed);
    return;
  }
  attemptStarted_ = context_.loop.clock().now();
  http::Describe told;
  // The callback captures this, which stays valid because the object can be neither copied nor
  // moved.
  if (logging::verbose()) told = [this](const std::string& line) { describe(line); };
  send_ = context_.client.start(std::move(*request), context_.loop, std::move(told), &context_.endpoint, tag_);
}

std::optional<Clock::time_point> FileUpload::retryAt() const {
  // The wait after the last attempt ends in its report, not in another try.
  if (ending_ || record_.attempts >= kMaxAttempts) return std::nullopt;
  return waitUntil_;
}

void FileUpload::advance(Clock::time_point now) {
  if (ending_) return;
  if (waitUntil_) {
    // A wake before the time is up changes nothing.
    if (now < *waitUntil_) return;
    // Cleared before act(), which may set a new wait or start a send that a leftover wait would
    // hold up.
    waitUntil_.reset();
    act(WaitOver{}, now);
    return;
  }
  if (!send_) return;
  send_->advance(now);
  if (send_->outcome().ready()) takeOutcome(now);
}

void FileUpload::takeOutcome(Clock::time_point now) {
  Result<http::Response> answer = send_->outcome().take();
  // Dropped before act(), which can put the next send in the same member.
  send_.reset();
  if (logging::verbose()) {
    logging::describe(attemptDescription(filePath_, record_.attempts, answer, now - attemptStarted_));
  }
  const std::optional<long> status = answer ? std::optional(answer->status) : std::nullopt;
  // Kept while it is waited on: the last attempt's wait ends with its report.
  if (answer) waitedOn_ = std::move(*answer);
  // Only the response was moved out above, so answer still tells success from a transport error.
  act(Answered{.status = status}, now, answer ? std::nullopt : std::optional(answer.error()));
}

// Logs the final result; each path ends in finish().
void FileUpload::report(Result<http::Response> answer) {
  if (!answer) {
    const bool unread = answer.error().is(http::ErrBodyUnread);
    log_.err(answer.error())
        .str("filepath", filePath_)
        .send(unread ? "Error copying file content for upload" : "Error requesting asset upload");
    finish(Ending::kFailed);
    return;
  }
  // The headers arrived but the body did not come through, so it is failed before
  // handleUploadResponse() would read it.
  if (answer->bodyError) {
    log_.err(*answer->bodyError).str("filepath", filePath_).send("Error reading post response");
    finish(Ending::kFailed);
    return;
  }
  const std::optional<std::string> url = handleUploadResponse(std::move(answer->body), filePath_, log_);
  if (!url) {
    finish(Ending::kFailed);
    return;
  }
  log_.info().str("filepath", filePath_).str("url", *url).send("Cached Asset URL");
  finish(Ending::kUploaded);
}

void FileUpload::finish(Ending ending) {
  ending_ = ending;
  // The send goes before the file, since its request was built on the file's descriptor.
  send_.reset();
  waitedOn_.reset();
  // The file is closed once the upload is over: descriptors are what bounds uploads at once.
  file_.reset();
}

}  // namespace kestrovan::upload
