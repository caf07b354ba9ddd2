#pragma once
// The redirect rules the client applies itself (libcurl's own following is off):
// which answers are followed, with which method and body, and where Authorization may go.

#include <optional>
#include <string>
#include <string_view>

#include "http/message.h"
#include "http/url.h"

namespace kestrovan::http {

/// A chain may hold this many requests; a redirect answer to the last one ends it.
inline constexpr int kMaxRequestsPerChain = 10;

/// The text of the error that ends a chain which grew too long.
inline constexpr std::string_view kTooManyRedirects = "stopped after 10 redirects";

/// How a redirect answer continues the chain.
struct RedirectStep {
  std::string method;
  bool keepBody = false;
};

/// The next step for an answer with `status` to a request made with `method`; none when the
/// answer is not a redirect the client follows (only 301, 302, 303, 307 and 308 are).
std::optional<RedirectStep> redirectStep(long status, std::string_view method);

/// True when `host` is `parent` or a name under it (an IP literal matches itself only).
bool isDomainOrSubdomain(std::string_view host, std::string_view parent);

/// True when Authorization may follow a redirect from `from` to `to`: the same host or a
/// subdomain of it, and not from https down to http.
bool mayCarryAuthorization(const UrlParts& from, const UrlParts& to);

/// The request that follows `previous` to `url`, taking over its body and headers. Without a
/// body it also loses Content-Type and Content-Length; without `keepAuthorization` it loses
/// Authorization.
Request followRedirect(Request previous, const RedirectStep& step, std::string url, bool keepAuthorization);

}  // namespace kestrovan::http
