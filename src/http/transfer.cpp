#include "http/transfer.h"

#include <string>
#include <utility>

#include "http/exchange.h"
#include "http/exchange_options.h"
#include "http/failure_text.h"
#include "http/resend.h"
#include "http/transfer_callbacks.h"
#include "text/duration.h"

namespace kestrovan::http {
namespace {

using Clock = std::chrono::steady_clock;

// One send of a request: its outcome, and whether a failure left it provably unprocessed.
struct Sent {
  Result<Response> answer;
  bool refused = false;
};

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
  curl_easy_getinfo(state.easy, CURLINFO_RESPONSE_CODE, &status);
  curl_easy_getinfo(state.easy, CURLINFO_HTTP_VERSION, &version);
  Response response = std::move(state.response);
  response.status = status;
  response.httpVersion = versionText(version);
  response.url = request.url;
  // The body was decoded, so the coding and length headers no longer describe it.
  if (isGzipCoded(response.headers)) {
    std::erase_if(response.headers, [](const Header& header) {
      return sameHeaderName(header.name, "Content-Encoding") || sameHeaderName(header.name, "Content-Length");
    });
  }
  return response;
}

Sent sendOnce(const Request& request, std::string_view scheme, const ClientSettings& settings,
              const std::optional<AttemptDeadline>& deadline, bool freshConnection) {
  // A redirect or a resend may start with the attempt's time already spent.
  const long timeLeft = deadline ? millisecondsLeft(*deadline) : 0;
  if (deadline && timeLeft <= 0) return {noAnswerWithin(*deadline)};
  Exchange owner;
  if (!owner.easy) return {Error("could not create a libcurl handle")};
  if (Status set = setExchangeOptions(owner, request, scheme, settings, freshConnection, timeLeft); !set.ok()) {
    return {set.error()};
  }

  ExchangeState& state = owner.state;
  CURL* handle = owner.easy.get();
  const CURLcode code = settings.loop != nullptr ? settings.loop->perform(handle) : curl_easy_perform(handle);
  if (code != CURLE_OK) {
    // Even with the answer's head in: an attempt that overran its limit failed as a whole.
    if (deadline && attemptTimedOut(code, state, settings, timeLeft)) return {noAnswerWithin(*deadline)};
    if (!state.finalHeadComplete) {
      return {Error(describeFailure(code, state)), state.headStatus == 0 && notProcessed(state)};
    }
    // The answer itself arrived; only reading its body failed, which the caller reports as such.
    state.response.bodyError = state.decodeError ? *state.decodeError : Error(describeFailure(code, state));
  } else if (state.gzip) {
    if (Status finished = state.gzip->finish(); !finished.ok()) state.response.bodyError = finished.error();
  }
  return {finishedResponse(state, request)};
}

}  // namespace

Result<Response> exchange(const Request& request, std::string_view scheme, const ClientSettings& settings,
                          const std::optional<AttemptDeadline>& deadline) {
  // On a libcurl these rules were not checked against, a refusal cannot be told from a
  // failure after the server read the request: nothing is sent twice.
  static const bool mayResend = resendsVerified();
  for (int resends = 0;; ++resends) {
    // A resend takes a new connection: the one that refused the request takes no more.
    Sent sent = sendOnce(request, scheme, settings, deadline, resends > 0);
    if (!sent.refused || !mayResend) return std::move(sent.answer);
    if (resends == kMaxResends) {
      return Error("server refused the request " + std::to_string(kMaxResends + 1) + " times; not sent again");
    }
  }
}

}  // namespace kestrovan::http
