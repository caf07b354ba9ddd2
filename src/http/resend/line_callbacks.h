#pragma once
// The informational lines, telling whether a failed request was processed: ExchangeState::resend (and connection.own).

#include <curl/curl.h>

#include <cstddef>

#include "http/exchange.h"

namespace kestrovan::http {

/// CURLOPT_DEBUGFUNCTION: takes the informational lines and ignores the rest; `user` is the
/// exchange's state.
int onDebug(CURL* easy, curl_infotype type, char* data, size_t size, void* user);

/// Whether the server said it did not process the request: from the exchange's own lines
/// and, alongside others, from what the others learnt of its stream's connection.
bool notProcessed(ExchangeState& state);

}  // namespace kestrovan::http
