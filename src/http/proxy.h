#pragma once
// Proxy settings from the environment, resolved by the tool and handed to libcurl
// explicitly (libcurl on its own ignores upper-case HTTP_PROXY).

#include <functional>
#include <string>
#include <string_view>

namespace kestrovan::http {

/// The proxies to use and the hosts that bypass them.
struct ProxySettings {
  std::string httpProxy;
  std::string httpsProxy;
  /// Comma-separated hosts, domains, IP addresses or CIDR ranges reached directly; "*" means all.
  std::string noProxy;

  /// The proxy for a request of this scheme ("http" or "https"); empty for a direct connection.
  const std::string& proxyFor(std::string_view scheme) const;
};

/// Looks a variable up; returns null when it is unset.
using EnvLookup = std::function<const char*(const char*)>;

/// HTTPS_PROXY, HTTP_PROXY and NO_PROXY, each in upper case or else lower case (an empty value
/// counts as unset), as Go's net/http reads them.
ProxySettings proxyFromEnvironment(const EnvLookup& lookup);

}  // namespace kestrovan::http
