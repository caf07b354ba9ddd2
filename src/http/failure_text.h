#pragma once
// The plain cause of a failed exchange, as its error text reads: "connection refused",
// "certificate verify failed: ...", "TLS handshake timeout", "too many open files".

#include <curl/curl.h>

#include <string>

#include "http/exchange.h"

namespace kestrovan::http {

/// What went wrong, from libcurl's result and what the exchange's callbacks saw.
std::string describeFailure(CURLcode code, const ExchangeState& state);

}  // namespace kestrovan::http
