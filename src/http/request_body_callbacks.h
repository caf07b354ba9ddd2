#pragma once
// libcurl's read and seek callbacks: the request body, never rewound once part of it has left (ExchangeState::request).

#include <curl/curl.h>

#include <cstddef>

#include "http/exchange.h"

namespace kestrovan::http {

/// CURLOPT_READFUNCTION: the next piece of the request body; `user` is the exchange's state.
size_t onReadBody(char* buffer, size_t size, size_t count, void* user);

/// CURLOPT_SEEKFUNCTION: a rewind of the request body, allowed only before any of it has left.
int onSeekBody(void* user, curl_off_t offset, int origin);

/// Whether libcurl wants the body sent again from its start; it may not be (see onSeekBody).
bool refuseRewind(RequestBody& request);

}  // namespace kestrovan::http
