#pragma once
// Rules on a URL as it is written, before libcurl reads it: libcurl takes "http:///v1/..."
// for a URL whose host is "v1", sends "%zz" as it is, refuses a space in the path, and error
// texts must not show a password.

#include <string>
#include <string_view>

#include "errors/result.h"

namespace kestrovan::http {

/// Fails with "http: no Host in request URL" when `url` names a scheme but no host: no
/// "//" after the scheme, or an empty host between the user information and the port.
/// A reference without a scheme (a relative Location) is left to be resolved.
Status requireHost(std::string_view url);

/// `url` as a standard URL parser reads it: fails with `invalid URL escape "%zz"` at a "%"
/// not followed by two hex digits, except in the query, which is the server's to read (as in
/// Go's net/url); a space after the host becomes "%20". Also takes a relative reference.
Result<std::string> escapeUrl(std::string_view url);

/// `url` with the password of its user information replaced by "***"
/// ("http://bob:***@host/"); text that is not such a URL comes back unchanged.
std::string redactPassword(std::string_view url);

}  // namespace kestrovan::http
