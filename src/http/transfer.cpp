#include "http/transfer.h"

#include <string>
#include <utility>

#include "http/descriptor_wait.h"
#include "http/exchange.h"
#include "http/exchange_options.h"
#include "http/failure_text.h"
#include "http/resend/libcurl_capabilities.h"
#include "http/resend/new_connection_gate.h"
#include "http/resend/resend.h"
#include "http/transfer_callbacks.h"
#include "posix/descriptors.h"
#include "text/duration.h"

namespace kestrovan::http {
namespace {

using Clock = std::chrono::steady_clock;

// What follows one send of a request. Every case but kDone is one where nothing of the
// request was processed, so it may go out again.
enum class Next {
  kDone,
  // The server said it did not process it: sent again on a new connection (a resend).
  kResend,
  // It waited too long to share a connection another exchange is opening: nothing was sent.
  kOpenOwnConnection,
  // No socket could be opened for want of a descriptor: nothing was sent.
  kAwaitDescriptor,
};

struct Sent {
  Sent(Result<Response> outcome, Next then = Next::kDone, std::optional<Clock::time_point> waitedSince = {},
       std::string reason = {})
      : answer(std::move(outcome)), next(then), waitingSince(waitedSince), why(std::move(reason)) {}

  Result<Response> answer;
  Next next;
  // Since when it waited to share a connection, for kOpenOwnConnection.
  std::optional<Clock::time_point> waitingSince;
  // Why the server did not process it, for kResend.
  std::string why;
};

void describe(const ClientSettings& settings, const std::string& line) {
  if (settings.describe) settings.describe(line);
}

Error noAnswerWithin(const AttemptDeadline& deadline) {
  std::string text = "no answer within ";
  text += text::formatDuration(deadline.limit);
  return Error(text);
}

// libcurl counts whole milliseconds: rounded up, so that its limit never ends before ours.
long millisecondsLeft(const AttemptDeadline& deadline) {
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline.at - Clock::now());
  return static_cast<long>(left.count());
}

// libcurl ends the connection phase at the smaller of its connect limit and the time left, and
// later phases only at the time left; both give the same code.
bool attemptTimedOut(CURLcode code, const ExchangeState& state, const ClientSettings& settings, long timeLeft) {
  return code == CURLE_OPERATION_TIMEDOUT && (state.connectionReady || timeLeft <= settings.connectTimeout.count());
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
  Response response = std::move(state.response);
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

// Why a send failed, with what the failure allows.
Sent failedSend(CURLcode code, ExchangeState& state) {
  if (state.abandoned) return {Error("abandoned")};
  if (state.gaveUpWaiting)
    return {Error("gave up waiting to share a connection"), Next::kOpenOwnConnection, state.waitingSince};
  const Error cause(describeFailure(code, state));
  if (code == CURLE_COULDNT_CONNECT && posix::outOfDescriptors(state.socketErrno) && !state.connectionReady &&
      state.bodySent == 0) {
    return {cause, Next::kAwaitDescriptor};
  }
  if (state.headStatus == 0 && notProcessed(state)) return {cause, Next::kResend, std::nullopt, state.resend.reason()};
  return {cause};
}

// Only HTTPS may be HTTP/2 here. Every such transfer may open a new connection and so holds the
// others back; all but a resend, which always opens one of its own, could join another's.
TransferGate gateFor(const ExchangeState& state, std::string_view scheme, const ConnectionChoice& choice) {
  if (!libcurlCapabilities().holdsStreamsUntilSettings || scheme != "https") return {};
  return {.waits = !choice.fresh,
          .holdsBack = [&state](Clock::time_point now) { return holdsNewStreamsBack(state, now); }};
}

Sent sendOnce(const Request& request, const UrlParts& target, const ClientSettings& settings,
              const std::optional<AttemptDeadline>& deadline, const ConnectionChoice& choice) {
  // A redirect or a resend may start with the attempt's time already spent.
  const long timeLeft = deadline ? millisecondsLeft(*deadline) : 0;
  if (deadline && timeLeft <= 0) return {noAnswerWithin(*deadline)};
  Exchange owner;
  if (!owner.easy) return {Error("could not create a libcurl handle")};
  if (Status set = setExchangeOptions(owner, request, target, settings, choice, timeLeft); !set.ok()) {
    return {set.error()};
  }

  ExchangeState& state = owner.state;
  CURL* handle = owner.easy.get();
  // The loop asks often, and also of a transfer that libcurl keeps waiting without progress calls.
  TransferLoop::GiveUp giveUp;
  const bool mayShare = waitsToShare(target.scheme, settings, choice);
  if (mayShare || settings.abandon) {
    giveUp = [&state, mayShare](Clock::time_point now) {
      return abandonedNow(state) || (mayShare && giveUpWaitingToShare(state, now));
    };
  }
  const CURLcode code = settings.loop != nullptr
                            ? settings.loop->perform(handle, std::move(giveUp), gateFor(state, target.scheme, choice))
                            : curl_easy_perform(handle);
  if (code != CURLE_OK) {
    // Even with the answer's head in: an attempt that overran its limit failed as a whole.
    if (deadline && attemptTimedOut(code, state, settings, timeLeft)) return {noAnswerWithin(*deadline)};
    if (!state.finalHeadComplete) return failedSend(code, state);
    // The answer itself arrived; only reading its body failed, which the caller reports as such.
    state.response.bodyError = state.bodyError ? *state.bodyError : Error(describeFailure(code, state));
  } else if (state.gzip) {
    if (Status finished = state.gzip->finish(); !finished.ok()) state.response.bodyError = finished.error();
  }
  return {finishedResponse(state, request)};
}

}  // namespace

Result<Response> exchange(const Request& request, const UrlParts& target, const ClientSettings& settings,
                          const std::optional<AttemptDeadline>& deadline) {
  // On a libcurl these rules were not checked against, a refusal cannot be told from a
  // failure after the server read the request: nothing is sent twice.
  const bool mayResend = libcurlCapabilities().resends;
  // Waiting for a descriptor is part of coming by a connection, and bounded as that is.
  DescriptorWait descriptors(settings.loop, settings.connectTimeout);
  std::optional<Clock::time_point> until;
  if (deadline) until = deadline->at;
  ConnectionChoice choice;
  for (int resends = 0;;) {
    descriptors.sendStarting();
    Sent sent = sendOnce(request, target, settings, deadline, choice);
    switch (sent.next) {
      case Next::kDone: return std::move(sent.answer);
      case Next::kOpenOwnConnection:
        describe(settings, "gave up waiting to share a connection still being opened; opening its own");
        choice.mayWaitToShare = false;
        choice.waitingSince = sent.waitingSince;
        break;
      case Next::kAwaitDescriptor:
        describe(settings, "no descriptor free for a socket (too many open files); waiting for one");
        if (!descriptors.await(until)) return std::move(sent.answer);
        break;
      case Next::kResend:
        if (!mayResend) return std::move(sent.answer);
        if (resends == kMaxResends) {
          return Error("server refused the request " + std::to_string(kMaxResends + 1) + " times; not sent again");
        }
        ++resends;
        describe(settings, "not processed: " + sent.why + "; sending it again on a new connection");
        // A resend takes a new connection: the one that refused the request takes no more.
        choice.fresh = true;
        break;
    }
  }
}

}  // namespace kestrovan::http
