/*
 * Picks the proxy for a request from settings read out of the environment: the target's scheme
 * selects one, then the NO_PROXY list may turn that into a direct connection.
 */
#include "http/proxy.h"

#include <algorithm>
#include <cctype>

#include "http/no_proxy.h"

namespace kestrovan::http {
namespace {

std::string firstSet(const EnvLookup& lookup, const char* upper, const char* lower) {
  for (const char* name : {upper, lower}) {
    const char* value = lookup(name);
    // An empty upper-case variable does not hide a lower-case one that is set.
    if (value != nullptr && *value != '\0') return value;
  }
  return {};
}

}  // namespace

const std::string& ProxySettings::proxyFor(std::string_view scheme) const {
  return scheme == "https" ? httpsProxy : httpProxy;
}

const std::string& ProxySettings::proxyForTarget(const UrlParts& target) const {
  // The result is a reference, so the empty string must outlive the call; a proxy returned instead
  // lives only as long as this object.
  static const std::string kDirect;
  const std::string& proxy = proxyFor(target.scheme);
  if (proxy.empty() || bypassesProxy(noProxy, target.host, target.port)) return kDirect;
  return proxy;
}

Status checkProxyAddress(std::string_view proxy) {
  const bool spaced = std::any_of(proxy.begin(), proxy.end(), [](char c) {
    // isspace and iscntrl are undefined for negative values other than EOF, which a signed char
    // can give.
    const auto byte = static_cast<unsigned char>(c);
    return std::isspace(byte) != 0 || std::iscntrl(byte) != 0;
  });
  if (spaced) return Error("invalid proxy address: white space or a control character in it");
  return Status::success();
}

ProxySettings proxyFromEnvironment(const EnvLookup& lookup) {
  return ProxySettings{
      .httpProxy = firstSet(lookup, "HTTP_PROXY", "http_proxy"),
      .httpsProxy = firstSet(lookup, "HTTPS_PROXY", "https_proxy"),
      .noProxy = firstSet(lookup, "NO_PROXY", "no_proxy"),
  };
}

}  // namespace kestrovan::http
