#pragma once
// Rules on a URL as it is written, before libcurl reads it, where libcurl and a standard URL
// parser (Go's net/url) differ: libcurl takes "http:///v1/..." for a URL whose host is "v1",
// sends "%zz" and '"', '<', '{' as they are, escapes other bytes in lower-case hex, splits the
// user information at the first "@"; and error texts must not show a password.

#include <string>
#include <string_view>

#include "errors/result.h"

namespace kestrovan::http {

/// Fails with "http: no Host in request URL" when `url` names a scheme but no host: no
/// "//" after the scheme, or an empty host between the user information and the port.
/// A reference without a scheme (a relative Location) is left to be resolved.
Status requireHost(std::string_view url);

/// `url` as a standard URL parser sends it. Fails with "net/url: invalid control character in
/// URL" at an ASCII control byte (C0 or DEL) anywhere; with `invalid URL escape "%zz"` at a "%"
/// not followed by two hex digits, except in the query, which is the server's to read, and at an
/// escape of an ASCII byte in the host ("%31"; "%25" opens an IPv6 zone); with `non-ASCII host
/// "HOST": ...` at a non-ASCII byte in the host, as it is or escaped. A path with a byte that
/// must be escaped (a space, '"', '<', '>', '\', '^', '`', '{', '|', '}', an escaped control
/// byte or a non-ASCII byte) is escaped anew from its decoded form, in upper-case hex; a path without one goes out as
/// written. Spaces in the query and fragment become "%20". The user information ends at the last
/// "@"; any "@" before it becomes "%40". Also takes a relative reference.
Result<std::string> escapeUrl(std::string_view url);

/// `text` with every password of URL-like user information in it replaced by "***"
/// ("http://bob:***@host/", "bob:***@host:3128"), with or without a scheme: in each word, and
/// after each "://" in it, what lies between the first ":" and the last "@" of the authority;
/// when a ":" that starts no port is followed by no "@" there, up to the word's last "@" (a
/// password holding "/" or "?"). Meant for any text that reaches the user: a URL, or a
/// message that quotes one. Other text is unchanged.
std::string redactPassword(std::string_view text);

}  // namespace kestrovan::http
