#pragma once
// libcurl's read and seek callbacks: the request body, never rewound once part of it has left (ExchangeState::request).

#include <curl/curl.h>

#include <cstddef>
#include <cstdint>
#include <span>

#include "errors/result.h"
#include "http/exchange.h"

namespace kestrovan::http {

/// CURLOPT_READFUNCTION: the next piece of the request body; `user` is the exchange's state.
size_t onReadBody(char* buffer, size_t size, size_t count, void* user);

/// CURLOPT_SEEKFUNCTION: a rewind of the request body, allowed only before any of it has left.
int onSeekBody(void* user, curl_off_t offset, int origin);

/// Whether libcurl wants the body sent again from its start; it may not be (see onSeekBody).
bool refuseRewind(RequestBody& request);

/// The body's bytes from `at` into `into`: how many, 0 only at its end. Fewer than asked where
/// the file gave fewer. A file found to be of another size than the request says fails it,
/// with an error wrapping ErrBodyUnread ("read PATH: ..."), as a file that cannot be read does.
Result<std::size_t> readBody(const RequestBody& body, std::uint64_t at, std::span<char> into);

}  // namespace kestrovan::http
