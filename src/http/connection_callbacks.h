#pragma once
// Lookup, socket, ready and progress (TLS handshake limit) callbacks, and the loop's checks: ExchangeState::connection.

#include <curl/curl.h>

#include "http/exchange.h"

namespace kestrovan::http {

/// CURLOPT_PREREQFUNCTION: the connection is ready for the request; `user` is the exchange's state.
int onConnectionReady(void* user, char* primaryIp, char* localIp, int primaryPort, int localPort);

/// CURLOPT_RESOLVER_START_FUNCTION: libcurl begins a name lookup of its own.
int onResolverStart(void* resolverState, void* reserved, void* user);

/// CURLOPT_OPENSOCKETFUNCTION: opens each socket libcurl asks for (openSocket).
curl_socket_t onOpenSocket(void* user, curlsocktype purpose, curl_sockaddr* address);

/// CURLOPT_SOCKOPTFUNCTION: keeps each socket libcurl opened, to watch for a peer.
int onSocket(void* user, curl_socket_t socket, curlsocktype purpose);

/// CURLOPT_XFERINFOFUNCTION: the TLS handshake's time limit, and the end of a transfer whose
/// callback failed where it could not end it.
int onProgress(void* user, curl_off_t downloadTotal, curl_off_t downloaded, curl_off_t uploadTotal,
               curl_off_t uploaded);

/// Asked by the loop while the exchange runs: true, once it has waited `shareWait` for a
/// connection another exchange is still opening, without a connection of its own under way.
/// Nothing was sent, so the loop may end the transfer and the exchange start over alone.
bool giveUpWaitingToShare(ExchangeState& state, ExchangeState::Clock::time_point now);

/// Asked by the loop while the exchange runs (libcurl before 8.3): whether it opened an HTTP/2
/// connection whose server settings may not have been read yet, which no other transfer may join.
bool holdsNewStreamsBack(const ExchangeState& state, ExchangeState::Clock::time_point now);

}  // namespace kestrovan::http
