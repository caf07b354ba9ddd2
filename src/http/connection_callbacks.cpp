#include "http/connection_callbacks.h"

#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <vector>

#include "http/request_body_callbacks.h"
#include "http/resend/connection_sockets.h"
#include "http/resend/libcurl_capabilities.h"
#include "http/resend/new_connection_gate.h"

namespace kestrovan::http {
namespace {

using Clock = ExchangeState::Clock;

// The exchange is opening a connection of its own.
void noteOpening(ExchangeState& state) {
  if (!state.connection.own.openingSince) state.connection.own.openingSince = Clock::now();
}

bool anyConnected(const std::vector<curl_socket_t>& sockets) {
  for (curl_socket_t socket : sockets) {
    sockaddr_storage peer{};
    socklen_t length = sizeof peer;
    if (getpeername(socket, reinterpret_cast<sockaddr*>(&peer), &length) == 0) return true;
  }
  return false;
}

}  // namespace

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
    return refuseRewind(state.request) ? CURL_PREREQFUNC_ABORT : CURL_PREREQFUNC_OK;
  });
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

}  // namespace kestrovan::http
