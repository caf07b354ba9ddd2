#pragma once
// Refuses header names and values that would break the request's framing, before anything is sent.

#include <string_view>
#include <vector>

#include "errors/result.h"
#include "http/message.h"

namespace kestrovan::http {

/// True when `value` holds no control character other than tab (so no CR, LF or NUL).
bool isValidHeaderValue(std::string_view value);

/// True when `name` is a non-empty HTTP token.
bool isValidHeaderName(std::string_view name);

/// The first header that fails either check, as "invalid header field value for \"NAME\""
/// (or "invalid header field name \"NAME\"").
Status checkHeaders(const std::vector<Header>& headers);

}  // namespace kestrovan::http
