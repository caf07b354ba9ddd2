#pragma once
// The tool's HTTP client: sends a request through a TransferLoop beside other requests,
// follows redirects by its own rules and gives the whole answer, or a transport error that
// reads `Post "URL": cause`, or the error of a request file that could not be read (ErrBodyUnread).

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "errors/result.h"
#include "http/client_settings.h"
#include "http/delivery.h"
#include "http/message.h"
#include "http/url.h"

namespace kestrovan::http {

/// One request's chain of redirects, each step a Delivery in the loop, which wakes `tag` whenever
/// it should be advanced. Destroying it abandons the send under way.
class Send {
 public:
  using Clock = std::chrono::steady_clock;

  /// `parsed`, if given, is the request's URL as parseUrl reads it, read once for many sends.
  Send(Request request, const ClientSettings& settings, TransferLoop& loop, Describe describe,
       const Result<UrlParts>* parsed = nullptr, WakeTag tag = 0);
  Send(const Send&) = delete;
  Send& operator=(const Send&) = delete;

  /// Moves on after a turn of the loop.
  void advance(Clock::time_point now);
  /// The outcome, once there is one.
  Outcome& outcome() { return outcome_; }

 private:
  void deliver();
  void finish(Result<Response> outcome);

  const ClientSettings& settings_;
  TransferLoop& loop_;
  const Describe describe_;
  const WakeTag tag_;
  // Errors name the first request's method, whatever a redirect turned it into.
  const std::string operation_;
  // The deadline, if any, covers the whole chain of redirects.
  const std::optional<AttemptDeadline> deadline_;
  // The request is moved, never copied, from one step of the chain to the next: its body may
  // be a whole file.
  Request request_;
  Result<UrlParts> where_;
  int sent_ = 0;
  std::unique_ptr<Delivery> delivery_;
  Outcome outcome_;
};

/// Sends requests with one set of settings.
class Client {
 public:
  explicit Client(ClientSettings settings);

  /// Starts `request` in `loop`, within the attempt timeout if there is one: the Send's outcome
  /// comes as the loop turns. Pass it moved: a 307 or 308 sends its body again, and the body is
  /// moved along the chain rather than copied. The client must outlive the Send. `parsed`, if
  /// given, is `request.url` as parseUrl reads it: a run reads its one endpoint once. The loop
  /// wakes `tag` whenever the Send should be advanced.
  std::unique_ptr<Send> start(Request request, TransferLoop& loop, Describe describe = {},
                              const Result<UrlParts>* parsed = nullptr, WakeTag tag = 0) const;

  const ClientSettings& settings() const { return settings_; }

 private:
  ClientSettings settings_;
};

}  // namespace kestrovan::http
