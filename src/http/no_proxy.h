#pragma once
// NO_PROXY read by the tool itself rather than by libcurl: libcurl 7.88 and 8.x split the
// list differently and neither reads a port in an entry.

#include <string_view>

namespace kestrovan::http {

/// Whether NO_PROXY's list `noProxy` names a request to `host` (lower case; an IPv6 address
/// in brackets) on `port`. Entries, separated by commas or blanks: "*" (every host); a host
/// name, which covers its subdomains too (a leading or trailing "." ignored); an IP address;
/// a CIDR range; each of the first two with ":PORT" ("[IPv6]:PORT") to cover that port only.
bool bypassesProxy(std::string_view noProxy, std::string_view host, std::string_view port);

}  // namespace kestrovan::http
