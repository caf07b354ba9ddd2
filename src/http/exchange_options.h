#pragma once
// Every libcurl option of one exchange but its callbacks: the request, the connection, TLS,
// proxies and protocols.

#include <string_view>

#include "errors/result.h"
#include "http/client_settings.h"
#include "http/exchange.h"
#include "http/message.h"
#include "http/url.h"

namespace kestrovan::http {

/// Sets up `owner`'s handle to send `request` to `target`, its URL read; an option that does not take fails it.
/// `choice` says which connections it may take; `timeLeftMs` is libcurl's own time limit, 0 for none.
Status setExchangeOptions(Exchange& owner, const Request& request, const UrlParts& target,
                          const ClientSettings& settings, const ConnectionChoice& choice, long timeLeftMs);

/// Whether such a send waits for a connection another exchange of the loop is still opening.
bool waitsToShare(std::string_view scheme, const ConnectionChoice& choice);

}  // namespace kestrovan::http
