/*
 * Builds each event as one JSON line in the event's own buffer and passes the finished line to its
 * logger, which writes it to a descriptor or keeps it in a HeldLines. Fields land in the line in
 * the order of the calls, and finishLine adds the closing fields and clears logger_, which turns
 * later field calls into no-ops. Write failures are reported on a second descriptor and never
 * reach the code that sent the event.
 */
#include "logging/logger.h"

#include <unistd.h>

#include <ctime>
#include <utility>

#include "logging/json_string.h"
#include "logging/local_time.h"
#include "logging/nested_object.h"
#include "logging/status_line.h"
#include "posix/write_all.h"

namespace kestrovan::logging {
namespace {

// Big enough for a typical line, so most events never reallocate.
constexpr std::size_t kInitialLineCapacity = 256;

std::string_view levelName(Level level) { return level == Level::kError ? "error" : "info"; }

}  // namespace

Event::Event(const Logger& logger, Level level) : logger_(&logger) {
  buffer_.reserve(kInitialLineCapacity);
  buffer_ += '{';
  str("level", levelName(level));
}

// Clearing the source's logger_ makes it inert, so its moved-from buffer is not built on or sent.
Event::Event(Event&& other) noexcept
    : logger_(std::exchange(other.logger_, nullptr)), buffer_(std::move(other.buffer_)) {}

// A line still under construction in the target is discarded unwritten.
Event& Event::operator=(Event&& other) noexcept {
  logger_ = std::exchange(other.logger_, nullptr);
  buffer_ = std::move(other.buffer_);
  return *this;
}

void Event::appendKey(std::string_view key) {
  // The buffer ends in '{' only before the first field: a string value ends in its quote, so even
  // text ending in a brace still gets the comma.
  if (buffer_.back() != '{') buffer_ += ',';
  appendJsonString(buffer_, key, StringRule::kTopLevel);
  buffer_ += ':';
}

Event& Event::reserve(std::size_t bytes) {
  if (logger_ != nullptr) buffer_.reserve(buffer_.size() + bytes);
  return *this;
}

Event& Event::str(std::string_view key, std::string_view value) {
  if (logger_ == nullptr) return *this;
  appendKey(key);
  appendJsonString(buffer_, value, StringRule::kTopLevel);
  return *this;
}

Event& Event::number(std::string_view key, std::uint64_t value) {
  if (logger_ == nullptr) return *this;
  appendKey(key);
  buffer_ += std::to_string(value);
  return *this;
}

Event& Event::object(std::string_view key, const NestedObject& object) {
  if (logger_ == nullptr) return *this;
  appendKey(key);
  buffer_.append(object.bytes());
  return *this;
}

Event& Event::objectInPlace(std::string_view key, const std::function<void(std::string&)>& appendObject) {
  if (logger_ == nullptr) return *this;
  appendKey(key);
  // The callback must append exactly one complete JSON value and leave the earlier bytes alone,
  // since the key and colon are already in place.
  appendObject(buffer_);
  return *this;
}

std::string Event::finishLine(std::string_view message) {
  if (logger_ == nullptr) return {};
  appendKey("time");
  buffer_ += '"';
  appendRfc3339LocalTime(buffer_, std::time(nullptr));
  buffer_ += '"';
  if (!message.empty()) str("message", message);
  buffer_ += "}\n";
  // Cleared only after the message is added, because str does nothing once logger_ is null.
  logger_ = nullptr;
  return std::move(buffer_);
}

void Event::send(std::string_view message) {
  // Copied first, since finishLine clears the member before the line is handed over.
  const Logger* logger = logger_;
  if (logger == nullptr) return;
  logger->send(finishLine(message));
}

Logger::Logger(int fd, std::string fdName, std::string name, int diagnosticFd)
    : fd_(fd), fdName_(std::move(fdName)), name_(std::move(name)), diagnosticFd_(diagnosticFd) {}

Event Logger::info() const { return Event(*this, Level::kInfo); }

Event Logger::error() const { return Event(*this, Level::kError); }

// str returns an lvalue reference to the temporary event, and Event cannot be copied, so it has to
// be moved out.
Event Logger::err(const Error& e) const { return std::move(error().str("error", e.text())); }

Event Logger::err(const std::optional<Error>& e) const { return e ? err(*e) : info(); }

void Logger::writeHeld(std::string_view lines) const { write(lines); }

std::size_t Logger::writeHeldNow(std::string_view lines) const {
  const Result<std::size_t> written = writeAboveStatusLineNow(fd_, lines, fdName_);
  if (written) return *written;
  reportFailure(written.error());
  return lines.size();
}

Logger Logger::heldIn(HeldLines& held) const {
  // The copy uses the same descriptors, and this logger goes on writing directly.
  Logger holding = *this;
  holding.held_ = &held;
  return holding;
}

void Logger::send(std::string line) const {
  if (held_ == nullptr) {
    write(line);
  } else if (held_->lines_.empty()) {
    // Moved, not copied: a line quoting a huge answer is held once.
    held_->lines_ = std::move(line);
  } else {
    // Each finished line already ends in a line break, so no separator is needed.
    held_->lines_.append(line);
  }
}

void Logger::write(std::string_view line) const {
  const Status failure = writeAboveStatusLine(fd_, line, fdName_);
  if (!failure.ok()) reportFailure(failure.error());
}

void Logger::reportFailure(const Error& failure) const {
  // Once the stop is forced, lines are dropped as the stop's own doing, not a fault to report.
  if (failure.is(posix::ErrStopForced)) return;
  // The line is dropped; the caller goes on as if it had been written.
  std::string diagnostic = name_;
  diagnostic.append(": could not write event: ").append(failure.text()).append("\n");
  writeLine(diagnosticFd_, diagnostic);
}

Logger createDefaultLogger() {
  tzset();  // local time follows TZ as the process was started with
  return Logger(STDOUT_FILENO, "/dev/stdout", "kestrovan-cli", STDERR_FILENO);
}

const Logger& Get() {
  // Initialised once, even when several threads make the first call together.
  static const Logger logger = createDefaultLogger();
  return logger;
}

}  // namespace kestrovan::logging
