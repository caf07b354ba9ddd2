#include "http/proxy.h"

namespace kestrovan::http {
namespace {

std::string firstSet(const EnvLookup& lookup, const char* upper, const char* lower) {
  for (const char* name : {upper, lower}) {
    const char* value = lookup(name);
    if (value != nullptr && *value != '\0') return value;
  }
  return {};
}

}  // namespace

const std::string& ProxySettings::proxyFor(std::string_view scheme) const {
  return scheme == "https" ? httpsProxy : httpProxy;
}

ProxySettings proxyFromEnvironment(const EnvLookup& lookup) {
  return ProxySettings{
      .httpProxy = firstSet(lookup, "HTTP_PROXY", "http_proxy"),
      .httpsProxy = firstSet(lookup, "HTTPS_PROXY", "https_proxy"),
      .noProxy = firstSet(lookup, "NO_PROXY", "no_proxy"),
  };
}

}  // namespace kestrovan::http
