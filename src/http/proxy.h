#pragma once
// Proxy settings from the environment, resolved by the tool and handed to libcurl
// explicitly (libcurl on its own ignores upper-case HTTP_PROXY); the tool also decides, per
// request, whether NO_PROXY sends it direct.

#include <functional>
#include <string>
#include <string_view>

#include "errors/result.h"
#include "http/url.h"

namespace kestrovan::http {

/// The proxies to use and the hosts that bypass them.
struct ProxySettings {
  std::string httpProxy;
  std::string httpsProxy;
  /// Hosts, domains, IP addresses or CIDR ranges reached directly, each perhaps with a port
  /// (bypassesProxy); "*" means all.
  std::string noProxy;

  /// The proxy set for this scheme ("http" or "https"); empty for none.
  const std::string& proxyFor(std::string_view scheme) const;

  /// The proxy a request to `target` goes through: the one of its scheme, unless noProxy
  /// names its host and port; empty for a direct connection. The transfer and its
  /// description both ask this.
  const std::string& proxyForTarget(const UrlParts& target) const;
};

/// Fails when `proxy` holds white space or a control character, which no URL parser takes
/// and which would hide part of a password from redactPassword in libcurl's refusal.
Status checkProxyAddress(std::string_view proxy);

/// Looks a variable up; returns null when it is unset.
using EnvLookup = std::function<const char*(const char*)>;

/// HTTPS_PROXY, HTTP_PROXY and NO_PROXY, each in upper case or else lower case (an empty value
/// counts as unset), as Go's net/http reads them.
ProxySettings proxyFromEnvironment(const EnvLookup& lookup);

}  // namespace kestrovan::http
