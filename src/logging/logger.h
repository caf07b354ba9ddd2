#pragma once
// The process-wide structured logger: every event is one JSON object on one line of
// standard output, assembled as bytes in the event's own buffer and written with a
// single write request when it is sent.
//
//   Get().err(e).str("filepath", path).send("Error occurred while opening file");
//
// Line layout: "level", then "error" for an event started from an error, then the
// caller's fields in the order added, then "time" (local, RFC 3339), then "message".

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "errors/error.h"

namespace kestrovan::logging {

class NestedObject;

/// Severity of an event.
enum class Level { kInfo, kError };

class HeldLines;
class Logger;

/// One log line under construction. Move-only; sending it writes the line and empties it.
class [[nodiscard]] Event {
 public:
  Event(Event&& other) noexcept;
  Event& operator=(Event&& other) noexcept;
  Event(const Event&) = delete;
  Event& operator=(const Event&) = delete;
  ~Event() = default;

  /// Makes room for `bytes` more, so that a line quoting a big answer is never moved while it
  /// grows (which would hold it twice); room left unused is never touched and costs no memory.
  Event& reserve(std::size_t bytes);
  /// Appends a string field.
  Event& str(std::string_view key, std::string_view value);
  /// Appends a field whose value is a whole number, written as a JSON number.
  Event& number(std::string_view key, std::uint64_t value);
  /// Appends an object-valued field.
  Event& object(std::string_view key, const NestedObject& object);
  /// Appends an object-valued field whose bytes `appendObject` writes straight into the line
  /// (appendNestedObject), so that a large object is never held a second time.
  Event& objectInPlace(std::string_view key, const std::function<void(std::string&)>& appendObject);
  /// Completes the line (time, message) and writes it; a failed write is reported on stderr.
  void send(std::string_view message);
  /// Completes the line exactly as send() does and returns it unwritten.
  std::string finishLine(std::string_view message);

 private:
  friend class Logger;
  Event(const Logger& logger, Level level);
  void appendKey(std::string_view key);

  const Logger* logger_;  // null once sent or moved from: every operation then does nothing
  std::string buffer_;
};

/// Writes events to one file descriptor.
class Logger {
 public:
  /// A logger that writes to `fd`, named `fdName` in write errors, and reports failed
  /// writes as "`name`: could not write event: <reason>" on `diagnosticFd`.
  Logger(int fd, std::string fdName, std::string name, int diagnosticFd);

  /// Starts an info event.
  Event info() const;
  /// Starts an error event.
  Event error() const;
  /// Starts an error event carrying the error's text in "error".
  Event err(const Error& e) const;
  /// As err(const Error&) when `e` holds an error, otherwise an info event without "error".
  Event err(const std::optional<Error>& e) const;

  /// The descriptor it writes to.
  int fd() const { return fd_; }

  /// Writes whole lines that a HeldLines kept, as one write.
  void writeHeld(std::string_view lines) const;
  /// Writes as much of `lines` as the descriptor takes without waiting, and says how much: all
  /// of them when the write failed (reported as a failed write is, and dropped).
  std::size_t writeHeldNow(std::string_view lines) const;

  /// This logger, but keeping the lines of its events in `held` instead of writing them, so
  /// that all lines about one piece of work can be written together, in an order the caller
  /// chooses. `held` must outlive it.
  Logger heldIn(HeldLines& held) const;

 private:
  friend class Event;
  // Keeps a finished line in held_, if there is one, else writes it.
  void send(std::string line) const;
  void write(std::string_view line) const;
  void reportFailure(const Error& failure) const;

  int fd_;
  std::string fdName_;
  std::string name_;
  int diagnosticFd_;
  HeldLines* held_ = nullptr;
};

/// Lines kept by a Logger made with heldIn, not yet written.
class HeldLines {
 public:
  /// The lines kept so far, each ending in a line break; they are kept no longer.
  std::string take() { return std::exchange(lines_, {}); }
  /// How many bytes are kept.
  std::size_t size() const { return lines_.size(); }

 private:
  friend class Logger;
  std::string lines_;
};

/// The process's logger: standard output, level info, diagnostics as "kestrovan-cli: ...".
Logger createDefaultLogger();

/// The process-wide logger, built by createDefaultLogger on first use.
const Logger& Get();

}  // namespace kestrovan::logging
