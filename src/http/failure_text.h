#pragma once
// The cause of a failed exchange, worded as common network tools word it (Go's net/http),
// since users search logs for these texts: "dial tcp 127.0.0.1:9: connect: connection
// refused", "proxyconnect tcp: dial tcp ...", "dial tcp: lookup HOST: no such host",
// "tls: failed to verify certificate: ...", "net/http: TLS handshake timeout",
// "too many open files".

#include <curl/curl.h>

#include <string>

#include "http/exchange.h"

namespace kestrovan::http {

/// What went wrong, from libcurl's result and what the exchange's callbacks saw; passwords
/// in it masked (redactPassword).
std::string describeFailure(CURLcode code, const ExchangeState& state);

}  // namespace kestrovan::http
