#include "http/resend/line_callbacks.h"

#include <cstdint>
#include <optional>
#include <string_view>
#include <variant>

#include "http/resend/connection_sockets.h"
#include "http/resend/info_events.h"
#include "http/resend/libcurl_capabilities.h"

namespace kestrovan::http {
namespace {

// The connection the handle is reading now, if it can be named.
std::optional<ConnectionId> currentConnection(const ExchangeState& state) {
  if (libcurlCapabilities().numbersConnections) return numberedConnectionOf(state.easy);
  return state.resend.readyConnection;
}

void takeInfoLine(ExchangeState& state, std::string_view line) {
  const std::optional<InfoEvent> event = readInfoLine(line);
  if (!event) return;
  // Until the next connection is ready, no line can be put down to one.
  if (std::holds_alternative<StartingOver>(*event)) {
    state.resend.readyConnection.reset();
    state.connection.own = {};
  }
  if (std::holds_alternative<UsingHttp2>(*event)) state.connection.own.http2 = true;
  const std::optional<ConnectionId> connection = currentConnection(state);
  state.resend.signals.onEvent(*event, connection);
  // A connection's GOAWAY is told only to the exchange reading it: passed on to the others,
  // for that connection alone.
  if (const auto* goaway = std::get_if<GoawayReceived>(&*event);
      goaway && connection && state.resend.goaways != nullptr) {
    state.resend.goaways->note(*connection, goaway->lastStream);
  }
}

}  // namespace

// libcurl ignores what this returns; a failure noted here ends the transfer at its next
// progress call.
int onDebug(CURL*, curl_infotype type, char* data, size_t size, void* user) {
  if (type != CURLINFO_TEXT) return 0;
  ExchangeState& state = stateOf(user);
  return guarded(state.callbackFailure, 0, [&] {
    takeInfoLine(state, std::string_view(data, size));
    return 0;
  });
}

bool notProcessed(ExchangeState& state) {
  const std::optional<ConnectionId> connection = state.resend.signals.streamConnection();
  if (state.resend.goaways != nullptr && connection) {
    if (const std::optional<std::uint32_t> last = state.resend.goaways->lastStream(*connection)) {
      state.resend.signals.onConnectionGoaway(*last);
    }
  }
  return state.resend.signals.notProcessed();
}

}  // namespace kestrovan::http
