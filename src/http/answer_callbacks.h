#pragma once
// libcurl's head and body callbacks: the answer as it arrives, at most kMaxAnswerBytes, into ExchangeState::answer.

#include <cstddef>
#include <vector>

#include "http/message.h"

namespace kestrovan::http {

/// CURLOPT_HEADERFUNCTION: one line of an answer head; `user` is the exchange's state.
size_t onHeader(char* data, size_t size, size_t count, void* user);

/// CURLOPT_WRITEFUNCTION: one piece of the answer body; `user` is the exchange's state.
size_t onBody(char* data, size_t size, size_t count, void* user);

/// Whether the headers announce a gzip-coded body.
bool isGzipCoded(const std::vector<Header>& headers);

}  // namespace kestrovan::http
