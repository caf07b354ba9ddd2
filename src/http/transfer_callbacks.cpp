#include "http/transfer_callbacks.h"

#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "http/resend/connection_sockets.h"
#include "http/resend/info_events.h"
#include "http/resend/libcurl_capabilities.h"
#include "text/ascii.h"

namespace kestrovan::http {
namespace {

using Clock = ExchangeState::Clock;

ExchangeState& stateOf(void* user) { return *static_cast<ExchangeState*>(user); }

// Takes one piece of the answer body; false ends the transfer with the reason in bodyError.
// The body grows as it arrives: nothing is reserved from what the head announces.
bool takeBody(ExchangeState& state, std::string_view chunk) {
  if (state.answer.gzip) {
    Status decoded = state.answer.gzip->write(chunk, state.answer.response.body);
    if (!decoded.ok()) state.answer.bodyError = decoded.error();
    return decoded.ok();
  }
  if (state.answer.response.body.size() + chunk.size() > kMaxAnswerBytes) {
    state.answer.bodyError = Error(kAnswerTooLarge);
    return false;
  }
  state.answer.response.body.append(chunk);
  return true;
}

size_t onBody(char* data, size_t size, size_t count, void* user) {
  ExchangeState& state = stateOf(user);
  const std::string_view chunk(data, size * count);
  // Any count but the piece's own ends the transfer.
  return guarded(state.callbackFailure, size_t{0}, [&] { return takeBody(state, chunk) ? chunk.size() : 0; });
}

// Whether the final head announces a plain body beyond the limit, which then fails at once
// instead of being read up to the limit. A Transfer-Encoding overrides the Content-Length
// (RFC 9112 6.3), as libcurl reads it: the length is then a stale one.
bool announcesTooMuch(const ExchangeState& state) {
  if (!state.answer.bodyExpected || state.answer.gzip || state.answer.headStatus == 204 ||
      state.answer.headStatus == 304)
    return false;
  if (findHeader(state.answer.response.headers, "Transfer-Encoding")) return false;
  const std::optional<std::string> length = findHeader(state.answer.response.headers, "Content-Length");
  std::uint64_t announced = 0;
  return length && std::from_chars(length->data(), length->data() + length->size(), announced).ec == std::errc() &&
         announced > kMaxAnswerBytes;
}

// Takes one line of an answer head; false ends the transfer with the reason in bodyError.
bool takeHeaderLine(ExchangeState& state, std::string_view line) {
  auto& headers = state.answer.response.headers;
  // A status line starts a new answer (an interim 1xx answer may come first).
  if (line.starts_with("HTTP/")) {
    headers.clear();
    state.answer.response.statusLine = line;
    state.answer.finalHeadComplete = false;
    const size_t space = line.find(' ');
    state.answer.headStatus =
        space == std::string_view::npos ? 0 : std::atol(std::string(line.substr(space + 1, 3)).c_str());
  } else if (line.empty()) {
    state.answer.finalHeadComplete = state.answer.headStatus >= 200;
    if (state.answer.finalHeadComplete && isGzipCoded(headers)) state.answer.gzip = std::make_unique<GzipDecoder>();
    if (state.answer.finalHeadComplete && announcesTooMuch(state)) {
      state.answer.bodyError = Error(kAnswerTooLarge);
      return false;
    }
  } else if (const size_t colon = line.find(':'); colon != std::string_view::npos) {
    headers.push_back({std::string(line.substr(0, colon)), std::string(text::trimSpace(line.substr(colon + 1)))});
  }
  return true;
}

size_t onHeader(char* data, size_t size, size_t count, void* user) {
  ExchangeState& state = stateOf(user);
  const std::string_view line(data, size * count);
  return guarded(state.callbackFailure, size_t{0},
                 [&] { return takeHeaderLine(state, text::trimSpace(line)) ? line.size() : 0; });
}

size_t onReadBody(char* buffer, size_t size, size_t count, void* user) {
  ExchangeState& state = stateOf(user);
  const size_t n = std::min(size * count, state.request.bytes.size() - state.request.sent);
  std::memcpy(buffer, state.request.bytes.data() + state.request.sent, n);
  state.request.sent += n;
  return n;
}

// Whether libcurl wants the body sent again from its start; it may not be (see onSeekBody).
bool refuseRewind(ExchangeState& state) {
  if (state.request.sent == 0) return false;
  state.request.rewindRefused = true;
  return true;
}

// libcurl sends a request again on a fresh connection when a reused one dies before the
// answer. Once body bytes have left, the service may have taken the upload already, so the
// body is not rewound and the attempt fails instead of uploading the file twice. A request
// the server said it did not process is then sent again by exchange() itself.
int onSeekBody(void* user, curl_off_t offset, int origin) {
  ExchangeState& state = stateOf(user);
  if (origin != SEEK_SET || offset != 0) return CURL_SEEKFUNC_CANTSEEK;
  return refuseRewind(state) ? CURL_SEEKFUNC_CANTSEEK : CURL_SEEKFUNC_OK;
}

// libcurl 7.88 sometimes sends a request again on a new connection without rewinding its
// body first (seen with HTTP/2 streams refused while others share the connection): it would
// send none of the body under the full Content-Length. Such a send is stopped here, as a
// rewind would have been. Where libcurl does not number its connections, this is also where
// the exchange learns which connection it is on.
int onConnectionReady(void* user, char*, char* localIp, int, int localPort) {
  ExchangeState& state = stateOf(user);
  return guarded(state.callbackFailure, int{CURL_PREREQFUNC_ABORT}, [&] {
    state.connection.ready = true;
    if (state.connection.own.openingSince) state.connection.own.readyAt = Clock::now();
    if (!libcurlCapabilities().numbersConnections)
      state.resend.readyConnection = connectionWithLocalAddress(localIp, localPort);
    return refuseRewind(state) ? CURL_PREREQFUNC_ABORT : CURL_PREREQFUNC_OK;
  });
}

// The exchange is opening a connection of its own.
void noteOpening(ExchangeState& state) {
  if (!state.connection.own.openingSince) state.connection.own.openingSince = Clock::now();
}

int onResolverStart(void*, void*, void* user) {
  ExchangeState& state = stateOf(user);
  state.connection.resolving = true;
  noteOpening(state);
  return 0;
}

// The errno of a socket that could not be opened is kept: out of descriptors, the exchange
// waits for one and starts over (nothing was sent), where libcurl would only say it could
// not connect. The first address is kept for the error text (libcurl 7.88 gives none after
// a failed connect).
curl_socket_t onOpenSocket(void* user, curlsocktype, curl_sockaddr* address) {
  ExchangeState& state = stateOf(user);
  noteOpening(state);
  if (!state.connection.dialled) {
    state.connection.dialled.emplace();
    std::memcpy(&*state.connection.dialled, &address->addr,
                std::min<std::size_t>(address->addrlen, sizeof(sockaddr_storage)));
  }
  const curl_socket_t socket = openSocket(*address);
  if (socket == CURL_SOCKET_BAD) state.connection.socketErrno = errno;
  return socket;
}

int onSocket(void* user, curl_socket_t socket, curlsocktype) {
  ExchangeState& state = stateOf(user);
  return guarded(state.callbackFailure, int{CURL_SOCKOPT_ERROR}, [&] {
    state.connection.sockets.push_back(socket);
    return CURL_SOCKOPT_OK;
  });
}

bool anyConnected(const std::vector<curl_socket_t>& sockets) {
  for (curl_socket_t socket : sockets) {
    sockaddr_storage peer{};
    socklen_t length = sizeof peer;
    if (getpeername(socket, reinterpret_cast<sockaddr*>(&peer), &length) == 0) return true;
  }
  return false;
}

// libcurl limits only the whole connection phase, TLS included; the TLS handshake alone
// (and a proxy's CONNECT before it) is limited here. libcurl reports the TCP connection only
// once TLS is done too, so this watches its sockets for a peer. The callback runs about
// once a second while the handshake stalls, which makes the limit good to about a second.
// A send that first waited to share another exchange's connection counts that wait too.
// It is also where a failure noted by a callback that cannot end the transfer ends it.
int onProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  ExchangeState& state = stateOf(user);
  if (state.callbackFailure.set()) return 1;
  if (!state.connection.overTls || state.connection.ready) return 0;
  const Clock::time_point now = Clock::now();
  if (!state.connection.tcpConnectedAt) {
    if (anyConnected(state.connection.sockets)) state.connection.tcpConnectedAt = now;
    return 0;
  }
  const Clock::time_point since = std::min(state.connection.waitingSince.value_or(*state.connection.tcpConnectedAt),
                                           *state.connection.tcpConnectedAt);
  if (now - since <= state.connection.handshakeLimit) return 0;
  state.connection.handshakeTimedOut = true;
  return 1;
}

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

}  // namespace

bool isGzipCoded(const std::vector<Header>& headers) {
  const std::optional<std::string> coding = findHeader(headers, "Content-Encoding");
  return coding && sameHeaderName(*coding, "gzip");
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

bool giveUpWaitingToShare(ExchangeState& state, Clock::time_point now) {
  // An exchange opening a connection of its own, or on one already, waits for no one.
  if (state.connection.resolving || !state.connection.sockets.empty() || state.connection.ready ||
      state.request.sent != 0)
    return false;
  if (!state.connection.waitingSince) state.connection.waitingSince = now;
  if (now - *state.connection.waitingSince < state.connection.shareWait) return false;
  state.connection.gaveUpWaiting = true;
  return true;
}

bool holdsNewStreamsBack(const ExchangeState& state, Clock::time_point now) {
  // Any answer's head, the first line above all, comes after the server's settings.
  return holdsNewStreamsBack(state.connection.own, state.answer.headStatus != 0, now, state.connection.shareWait);
}

void setCallbacks(OptionSetter& setter, ExchangeState& state) {
  setter.set(CURL_OPTION(CURLOPT_WRITEFUNCTION), onBody)
      .set(CURL_OPTION(CURLOPT_WRITEDATA), &state)
      .set(CURL_OPTION(CURLOPT_HEADERFUNCTION), onHeader)
      .set(CURL_OPTION(CURLOPT_HEADERDATA), &state)
      .set(CURL_OPTION(CURLOPT_READFUNCTION), onReadBody)
      .set(CURL_OPTION(CURLOPT_READDATA), &state)
      .set(CURL_OPTION(CURLOPT_SEEKFUNCTION), onSeekBody)
      .set(CURL_OPTION(CURLOPT_SEEKDATA), &state)
      .set(CURL_OPTION(CURLOPT_PREREQFUNCTION), onConnectionReady)
      .set(CURL_OPTION(CURLOPT_PREREQDATA), &state)
      .set(CURL_OPTION(CURLOPT_RESOLVER_START_FUNCTION), onResolverStart)
      .set(CURL_OPTION(CURLOPT_RESOLVER_START_DATA), &state)
      .set(CURL_OPTION(CURLOPT_OPENSOCKETFUNCTION), onOpenSocket)
      .set(CURL_OPTION(CURLOPT_OPENSOCKETDATA), &state)
      .set(CURL_OPTION(CURLOPT_SOCKOPTFUNCTION), onSocket)
      .set(CURL_OPTION(CURLOPT_SOCKOPTDATA), &state)
      .set(CURL_OPTION(CURLOPT_XFERINFOFUNCTION), onProgress)
      .set(CURL_OPTION(CURLOPT_XFERINFODATA), &state)
      .set(CURL_OPTION(CURLOPT_NOPROGRESS), 0L)
      // The informational lines carry the HTTP/2 stream and GOAWAY signals; nothing is printed.
      .set(CURL_OPTION(CURLOPT_DEBUGFUNCTION), onDebug)
      .set(CURL_OPTION(CURLOPT_DEBUGDATA), &state)
      .set(CURL_OPTION(CURLOPT_VERBOSE), 1L);
}

}  // namespace kestrovan::http
