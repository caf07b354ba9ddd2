/*
 * Works out the request that follows a redirect answer. redirectStep turns the status into a
 * method and a choice about the body, mayCarryAuthorization compares the two URLs, and
 * followRedirect takes both decisions as arguments and builds the next request. Nothing here
 * counts requests, so the caller has to end a long chain.
 */
#include "http/redirect.h"

#include <algorithm>

namespace kestrovan::http {

std::optional<RedirectStep> redirectStep(long status, std::string_view method) {
  switch (status) {
    case 301:
    case 302:
    case 303: {
      // A POST answered with 302 goes on as a GET without its body, while a HEAD stays a HEAD.
      const bool keepsMethod = method == "GET" || method == "HEAD";
      return RedirectStep{keepsMethod ? std::string(method) : "GET", false};
    }
    case 307:
    case 308: return RedirectStep{std::string(method), true};
    default: return std::nullopt;
  }
}

bool isDomainOrSubdomain(std::string_view host, std::string_view parent) {
  if (host == parent) return true;
  // An IPv6 literal has no subdomains.
  if (host.find(':') != std::string_view::npos) return false;
  return host.size() > parent.size() && host.ends_with(parent) && host[host.size() - parent.size() - 1] == '.';
}

bool mayCarryAuthorization(const UrlParts& from, const UrlParts& to) {
  if (from.scheme == "https" && to.scheme == "http") return false;
  // The order of the arguments matters: from example.com to api.example.com the header may go
  // along, the other way round it may not.
  return isDomainOrSubdomain(to.host, from.host);
}

Request followRedirect(Request previous, const RedirectStep& step, std::string url, bool keepAuthorization) {
  Request next{.method = step.method,
               .url = std::move(url),
               .headers = std::move(previous.headers),
               .body = {},
               .file = {},
               .bodyEnd = {}};
  if (step.keepBody) {
    next.body = std::move(previous.body);
    // The descriptor is not owned, so it must stay open until this next request is done too.
    next.file = std::move(previous.file);
    next.bodyEnd = std::move(previous.bodyEnd);
  }
  std::erase_if(next.headers, [&](const Header& header) {
    if (!keepAuthorization && sameHeaderName(header.name, "Authorization")) return true;
    return !step.keepBody &&
           (sameHeaderName(header.name, "Content-Type") || sameHeaderName(header.name, "Content-Length"));
  });
  return next;
}

}  // namespace kestrovan::http
