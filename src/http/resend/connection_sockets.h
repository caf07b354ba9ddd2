#pragma once
// Naming the connection an exchange is on. libcurl 8.2 on numbers its connections itself
// (CURLINFO_CONN_ID); otherwise the tool
// numbers the sockets it opens for libcurl, and finds a connection's socket by its local address.

#include <curl/curl.h>

#include <cstdint>
#include <optional>

#include "http/curl_options.h"
#include "http/resend/connection_id.h"

namespace kestrovan::http {

/// The connection `easy` is on now, by libcurl's own number; nothing before it has one, or
/// when libcurl does not number connections.
std::optional<ConnectionId> numberedConnectionOf(CURL* easy);

/// Opens a socket for libcurl (CURLOPT_OPENSOCKETFUNCTION), close-on-exec, and numbers it when
/// libcurl does not number connections; CURL_SOCKET_BAD with errno set when it cannot.
curl_socket_t openSocket(const curl_sockaddr& address);

/// Has the setter's handle close its sockets through the tool, which forgets their numbers;
/// needed only when libcurl does not number connections. The numbers outlive the handle, as
/// its connections do.
void forgetClosedSockets(OptionSetter& setter);

/// The connection whose socket has this local address, among the sockets named so far.
std::optional<ConnectionId> connectionWithLocalAddress(const char* localIp, int localPort);

}  // namespace kestrovan::http
