/*
 * Decides whether a request skips the proxy by walking the NO_PROXY list until an entry matches.
 * bypassesProxy tries once to read the host as an IP address, then has each entry's port cut off
 * and its name compared. An address host is compared by leading bits, so a plain address and a
 * CIDR range take the same path; any other host is compared as a domain name. Names are not
 * resolved, so a host name does not match the range its address lies in.
 */
#include "http/no_proxy.h"

#include <arpa/inet.h>

#include <array>
#include <charconv>
#include <optional>
#include <string>

#include "text/ascii.h"

namespace kestrovan::http {
namespace {

// An IPv4 or IPv6 address in network order, its size 4 or 16.
struct Address {
  std::array<unsigned char, 16> bytes{};
  std::size_t size = 0;
};

std::optional<Address> parseAddress(std::string_view text) {
  // inet_pton needs a terminated string, which a string_view does not promise.
  const std::string owned(text);
  Address address;
  if (inet_pton(AF_INET, owned.c_str(), address.bytes.data()) == 1) {
    address.size = 4;
    return address;
  }
  if (inet_pton(AF_INET6, owned.c_str(), address.bytes.data()) == 1) {
    address.size = 16;
    return address;
  }
  return std::nullopt;
}

// Whether the first `bits` bits of two addresses of one family agree.
bool samePrefix(const Address& a, const Address& b, std::size_t bits) {
  // The size stands for the family, so an IPv4 address never matches an IPv6 range; the limit on
  // bits keeps the loop inside the address.
  if (a.size != b.size || bits > a.size * 8) return false;
  for (std::size_t i = 0; i < bits; ++i) {
    const unsigned mask = 0x80U >> (i % 8);
    if ((a.bytes[i / 8] & mask) != (b.bytes[i / 8] & mask)) return false;
  }
  return true;
}

bool isPort(std::string_view text) {
  return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

// One entry cut into what it names and the port it is limited to, if any.
struct Entry {
  std::string_view name;
  std::string_view port;
};

Entry cutPort(std::string_view entry) {
  if (entry.starts_with('[')) {
    const std::size_t close = entry.find(']');
    if (close == std::string_view::npos) return {entry, {}};
    const std::string_view after = entry.substr(close + 1);
    return {entry.substr(1, close - 1), after.starts_with(':') ? after.substr(1) : std::string_view()};
  }
  // "example.com:8080" is cut in two, while "::1" stays whole because its first and last colons
  // differ.
  const std::size_t colon = entry.rfind(':');
  // A bare IPv6 address holds colons of its own.
  if (colon == std::string_view::npos || entry.find(':') != colon || !isPort(entry.substr(colon + 1))) {
    return {entry, {}};
  }
  return {entry.substr(0, colon), entry.substr(colon + 1)};
}

std::string_view withoutDots(std::string_view name) {
  if (name.starts_with('.')) name.remove_prefix(1);
  if (name.ends_with('.')) name.remove_suffix(1);
  return name;
}

// Whether an entry's name (its port cut off) covers the host.
bool namesHost(std::string_view name, std::string_view host, const std::optional<Address>& hostAddress) {
  if (hostAddress) {
    const std::size_t slash = name.find('/');
    const std::optional<Address> named = parseAddress(name.substr(0, slash));
    if (!named) return false;
    // Without a slash the whole address must agree, 32 or 128 bits.
    std::size_t bits = named->size * 8;
    if (slash != std::string_view::npos) {
      const std::string_view digits = name.substr(slash + 1);
      if (std::from_chars(digits.data(), digits.data() + digits.size(), bits).ptr != digits.data() + digits.size()) {
        return false;
      }
    }
    return samePrefix(*named, *hostAddress, bits);
  }
  const std::string domain = text::lowerAscii(withoutDots(name));
  host = withoutDots(host);
  if (domain.empty()) return false;
  // The dot test keeps example.com from covering notexample.com, where the byte before the suffix
  // is 't'.
  return host == domain ||
         (host.size() > domain.size() && host.ends_with(domain) && host[host.size() - domain.size() - 1] == '.');
}

}  // namespace

bool bypassesProxy(std::string_view noProxy, std::string_view host, std::string_view port) {
  if (host.starts_with('[') && host.ends_with(']')) host = host.substr(1, host.size() - 2);
  const std::optional<Address> hostAddress = parseAddress(host);
  std::size_t at = 0;
  while (at < noProxy.size()) {
    // The last entry has no separator after it, so min ends it at the list's end. Two separators
    // in a row give an empty entry, skipped below.
    const std::size_t end = std::min(noProxy.find_first_of(", \t", at), noProxy.size());
    const std::string_view entry = noProxy.substr(at, end - at);
    at = end + 1;
    if (entry == "*") return true;
    if (entry.empty()) continue;
    const Entry cut = cutPort(entry);
    if (namesHost(cut.name, host, hostAddress) && (cut.port.empty() || cut.port == port)) return true;
  }
  return false;
}

}  // namespace kestrovan::http
