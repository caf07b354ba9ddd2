#pragma once
// One request's delivery to one URL (no redirects followed): sent on a fresh easy handle in the
// loop, and sent again when the server provably did not process it (a resend), when a wait to
// share a connection was given up, or once a descriptor may have come free.

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "errors/result.h"
#include "http/client_settings.h"
#include "http/delivery_step.h"
#include "http/exchange.h"
#include "http/message.h"
#include "http/url.h"

namespace kestrovan::http {

/// When an attempt with a time limit must be over, and the limit, which its error names.
struct AttemptDeadline {
  std::chrono::steady_clock::time_point at;
  std::chrono::nanoseconds limit;
};

/// A send's outcome as it stands: none yet, then the answer or the transport error, taken once.
class Outcome {
 public:
  bool ready() const { return answer_.has_value() || failure_.has_value(); }
  void set(Result<Response> outcome);
  /// The outcome, leaving none; only once ready.
  Result<Response> take();

 private:
  std::optional<Response> answer_;
  std::optional<Error> failure_;
};

/// Told, in a line of plain text, each time a send starts over and why. May be empty.
using Describe = std::function<void(const std::string&)>;

/// The answer to `request` (its URL read as `target`), or the cause of the failure (failure_text.h),
/// such as "dial tcp 127.0.0.1:9: connect: connection refused". Past the deadline, if there is
/// one, it fails with "no answer within LIMIT", whatever had arrived. Everything it refers to
/// must outlive it; destroying it abandons the send under way. The loop wakes `tag` whenever
/// it should be advanced.
class Delivery {
 public:
  using Clock = std::chrono::steady_clock;

  Delivery(const Request& request, const UrlParts& target, const ClientSettings& settings,
           const std::optional<AttemptDeadline>& deadline, TransferLoop& loop, const Describe& describe, WakeTag tag);

  /// Moves on after a turn of the loop: a send that ended is read, and the next step taken.
  void advance(Clock::time_point now);
  /// The outcome, once there is one.
  Outcome& outcome() { return outcome_; }
  bool hasOutcome() const { return outcome_.ready(); }

 private:
  void send();
  // An outcome reached without a turn of the loop: the owner is woken to take it.
  void failNow(Error failure);
  void tell(const std::string& line) const;

  const Request& request_;
  const UrlParts& target_;
  const ClientSettings& settings_;
  const std::optional<AttemptDeadline> deadline_;
  TransferLoop& loop_;
  const Describe& describe_;
  const WakeTag tag_;
  ConnectionChoice choice_;
  DeliveryRecord record_;
  std::unique_ptr<Exchange> current_;
  // The limit libcurl was given for the send under way, in milliseconds.
  long timeLeft_ = 0;
  std::optional<Clock::time_point> waitUntil_;
  std::uint64_t endedBeforeWait_ = 0;
  Outcome outcome_;
};

}  // namespace kestrovan::http
