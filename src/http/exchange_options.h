#pragma once
// Every libcurl option of one exchange but its callbacks: the request, the connection, TLS,
// proxies and protocols.

#include <string_view>

#include "errors/result.h"
#include "http/client_settings.h"
#include "http/exchange.h"
#include "http/message.h"

namespace kestrovan::http {

/// Sets up `owner`'s handle to send `request`; an option that does not take fails it.
/// `freshConnection` asks for a new connection; `timeLeftMs` is libcurl's own time limit, 0 for none.
Status setExchangeOptions(Exchange& owner, const Request& request, std::string_view scheme,
                          const ClientSettings& settings, bool freshConnection, long timeLeftMs);

}  // namespace kestrovan::http
