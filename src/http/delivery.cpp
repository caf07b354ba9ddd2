#include "http/delivery.h"

#include <string>
#include <string_view>
#include <utility>

#include "http/answer_callbacks.h"
#include "http/exchange.h"
#include "http/exchange_options.h"
#include "http/failure_text.h"
#include "http/resend/libcurl_capabilities.h"
#include "http/resend/line_callbacks.h"
#include "http/resend/resend.h"
#include "posix/descriptors.h"
#include "text/duration.h"

namespace kestrovan::http {
namespace {

using Clock = std::chrono::steady_clock;

struct Sent {
  Sent(Result<Response> outcome, SendEnd then = SendEnd::kDone, std::optional<Clock::time_point> waitedSince = {},
       std::string reason = {})
      : answer(std::move(outcome)), end(then), waitingSince(waitedSince), why(std::move(reason)) {}

  Result<Response> answer;
  SendEnd end;
  // Since when it waited to share a connection, for kGaveUpSharing.
  std::optional<Clock::time_point> waitingSince;
  // Why the server did not process it, for kRefused.
  std::string why;
};

Error noAnswerWithin(const AttemptDeadline& deadline) {
  std::string text = "no answer within ";
  text += text::formatDuration(deadline.limit);
  return Error(text);
}

// libcurl counts whole milliseconds: rounded up, so that its limit never ends before ours.
long millisecondsLeft(const AttemptDeadline& deadline, Clock::time_point now) {
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline.at - now);
  return static_cast<long>(left.count());
}

// libcurl ends the connection phase at the smaller of its connect limit and the time left, and
// later phases only at the time left; both give the same code.
bool attemptTimedOut(CURLcode code, const ExchangeState& state, const ClientSettings& settings, long timeLeft) {
  return code == CURLE_OPERATION_TIMEDOUT && (state.connection.ready || timeLeft <= settings.connectTimeout.count());
}

std::string versionText(long version) {
  switch (version) {
    case CURL_HTTP_VERSION_1_0: return "1.0";
    case CURL_HTTP_VERSION_1_1: return "1.1";
    case CURL_HTTP_VERSION_2_0: return "2";
    case CURL_HTTP_VERSION_3: return "3";
    default: return {};
  }
}

// The answer the callbacks collected, with what libcurl knows of it.
Response finishedResponse(ExchangeState& state, const Request& request) {
  long status = 0;
  long version = 0;
  long connectionsOpened = 0;
  curl_easy_getinfo(state.easy, CURLINFO_RESPONSE_CODE, &status);
  curl_easy_getinfo(state.easy, CURLINFO_HTTP_VERSION, &version);
  curl_easy_getinfo(state.easy, CURLINFO_NUM_CONNECTS, &connectionsOpened);
  Response response = std::move(state.answer.response);
  response.status = status;
  response.httpVersion = versionText(version);
  response.newConnection = connectionsOpened > 0;
  response.url = request.url;
  // The body was decoded, so the coding and length headers no longer describe it.
  if (isGzipCoded(response.headers)) {
    std::erase_if(response.headers, [](const Header& header) {
      return sameHeaderName(header.name, "Content-Encoding") || sameHeaderName(header.name, "Content-Length");
    });
  }
  return response;
}

// libcurl's threaded resolver could not start its thread (RLIMIT_NPROC reached), in the words of
// its asyn-thread.c, 7.88 to 8.x: the first failure of the transfer, so its error buffer holds it.
// The static build resolves with c-ares and starts no thread.
bool resolverThreadNotStarted(const ExchangeState& state) {
  return std::string_view(state.errorBuffer.data()).starts_with("getaddrinfo() thread failed");
}

// Why a send failed, with what the failure allows.
Sent failedSend(CURLcode code, ExchangeState& state) {
  if (state.connection.gaveUpWaiting)
    return {Error("gave up waiting to share a connection"), SendEnd::kGaveUpSharing, state.connection.waitingSince};
  const Error cause(describeFailure(code, state));
  if (code == CURLE_COULDNT_CONNECT && posix::outOfDescriptors(state.connection.socketErrno) &&
      !state.connection.ready && state.request.sent == 0) {
    return {cause, SendEnd::kOutOfDescriptors};
  }
  if (resolverThreadNotStarted(state) && state.request.sent == 0) return {cause, SendEnd::kOutOfThreads};
  if (state.answer.headStatus == 0 && notProcessed(state))
    return {cause, SendEnd::kRefused, std::nullopt, state.resend.signals.reason()};
  return {cause};
}

// What the send that `exchange` ran came to, once the loop ended it.
Sent finishedSend(Exchange& exchange, const Request& request, const ClientSettings& settings,
                  const std::optional<AttemptDeadline>& deadline, long timeLeft) {
  ExchangeState& state = exchange.state;
  const CURLcode code = *exchange.ended;
  if (code != CURLE_OK) {
    // The request went out wrong: whatever came back answered something else.
    if (state.request.unread) return {*state.request.unread};
    // Even with the answer's head in: an attempt that overran its limit failed as a whole.
    if (deadline && attemptTimedOut(code, state, settings, timeLeft)) return {noAnswerWithin(*deadline)};
    if (!state.answer.finalHeadComplete) return failedSend(code, state);
    // The answer itself arrived; only reading its body failed, which the caller reports as such.
    state.answer.response.bodyError =
        state.answer.bodyError ? *state.answer.bodyError : Error(describeFailure(code, state));
  } else if (state.answer.gzip) {
    if (Status finished = state.answer.gzip->finish(); !finished.ok())
      state.answer.response.bodyError = finished.error();
  }
  return {finishedResponse(state, request)};
}

}  // namespace

void Outcome::set(Result<Response> outcome) {
  if (outcome) {
    answer_ = std::move(*outcome);
  } else {
    failure_ = outcome.error();
  }
}

Result<Response> Outcome::take() {
  Result<Response> taken = answer_ ? Result<Response>(std::move(*answer_)) : Result<Response>(*failure_);
  answer_.reset();
  failure_.reset();
  return taken;
}

Delivery::Delivery(const Request& request, const UrlParts& target, const ClientSettings& settings,
                   const std::optional<AttemptDeadline>& deadline, TransferLoop& loop, const Describe& describe,
                   WakeTag tag)
    : request_(request),
      target_(target),
      settings_(settings),
      deadline_(deadline),
      loop_(loop),
      describe_(describe),
      tag_(tag) {
  record_.mayResend = libcurlCapabilities().resends;
  // Waiting for a descriptor is part of coming by a connection, and bounded as that is.
  record_.descriptorsGiveUpAt = loop.clock().now() + settings.connectTimeout;
  if (deadline) record_.deadline = deadline->at;
  send();
}

void Delivery::tell(const std::string& line) const {
  if (describe_) describe_(line);
}

void Delivery::send() {
  // A redirect or a resend may start with the attempt's time already spent.
  timeLeft_ = deadline_ ? millisecondsLeft(*deadline_, loop_.clock().now()) : 0;
  if (deadline_ && timeLeft_ <= 0) {
    failNow(noAnswerWithin(*deadline_));
    return;
  }
  current_ = std::make_unique<Exchange>();
  if (!current_->handle) {
    failNow(Error("could not create a libcurl handle"));
    return;
  }
  if (Status set = setExchangeOptions(*current_, request_, target_, settings_, choice_, timeLeft_); !set.ok()) {
    failNow(set.error());
    return;
  }
  current_->owner = tag_;
  current_->runIn(loop_);
}

void Delivery::failNow(Error failure) {
  outcome_.set(std::move(failure));
  loop_.wakeAt(loop_.clock().now(), tag_);
}

void Delivery::advance(Clock::time_point now) {
  if (outcome_.ready()) return;
  if (waitUntil_) {
    if (now < *waitUntil_ && loop_.transfersEnded() == endedBeforeWait_) return;
    waitUntil_.reset();
    send();
    return;
  }
  if (!current_ || !current_->ended) return;
  Sent sent = finishedSend(*current_, request_, settings_, deadline_, timeLeft_);
  // Let go of the handle, and of its descriptors, before anything starts again.
  current_.reset();
  record_.othersInFlight = loop_.inFlight();
  const DeliveryStep step = decideAfterSend(sent.end, record_, now);
  switch (step.next) {
    case NextStep::kFinish: outcome_.set(std::move(sent.answer)); return;
    case NextStep::kRefusedTooOften:
      outcome_.set(Error("server refused the request " + std::to_string(kMaxResends + 1) + " times; not sent again"));
      return;
    case NextStep::kOpenOwnConnection:
      tell("gave up waiting to share a connection still being opened; opening its own");
      choice_.mayWaitToShare = false;
      choice_.waitingSince = sent.waitingSince;
      break;
    case NextStep::kAwaitDescriptor:
    case NextStep::kAwaitThread:
      tell(step.next == NextStep::kAwaitThread
               ? "the name lookup's thread could not start (too many processes); waiting for one to end"
               : "no descriptor free for a socket (too many open files); waiting for one");
      record_.backOff = std::min(record_.backOff * 2, std::chrono::milliseconds(1000));
      waitUntil_ = step.until;
      endedBeforeWait_ = loop_.transfersEnded();
      loop_.wakeAt(step.until, tag_);
      loop_.wakeWhenOneEnds(tag_);
      return;
    case NextStep::kResend:
      ++record_.resends;
      tell("not processed: " + sent.why + "; sending it again on a new connection");
      // A resend takes a new connection: the one that refused the request takes no more.
      choice_.fresh = true;
      break;
  }
  send();
}

}  // namespace kestrovan::http
