#include "http/client.h"

#include <cstdlib>
#include <utility>

#include "http/header_check.h"
#include "http/redirect.h"
#include "http/transfer.h"
#include "http/url.h"
#include "http/url_text.h"
#include "text/ascii.h"
#include "text/quote.h"

namespace kestrovan::http {
namespace {

// "Post" from "POST": the operation's name in a transport error.
std::string operationName(std::string_view method) {
  if (method.empty()) return {};
  return method.front() + text::lowerAscii(method.substr(1));
}

// The URL is shown with its password masked: error texts end up in logs.
Error transportError(std::string_view operation, std::string_view url, const Error& cause) {
  return Error::wrap(std::string(operation) + " " + text::quote(redactPassword(url)) + ": " + cause.text(), cause);
}

// The deadline, if any, starts now: it covers the whole chain of redirects.
std::optional<AttemptDeadline> deadlineFrom(const ClientSettings& settings) {
  if (settings.attemptTimeout.count() <= 0) return std::nullopt;
  return AttemptDeadline{std::chrono::steady_clock::now() + settings.attemptTimeout, settings.attemptTimeout};
}

Result<UrlParts> checkedUrl(const std::string& url) {
  Result<UrlParts> parts = parseUrl(url);
  if (!parts) return parts;
  if (parts->scheme != "http" && parts->scheme != "https") {
    return Error("unsupported protocol scheme " + text::quote(parts->scheme));
  }
  // Checked on the text: libcurl would read "http:///v1/..." as the host "v1" and send the key there.
  if (Status noHost = requireHost(url); !noHost.ok()) return noHost.error();
  return parts;
}

}  // namespace

ClientSettings ClientSettings::fromEnvironment(std::string userAgent) {
  ClientSettings settings;
  settings.userAgent = std::move(userAgent);
  settings.proxy = proxyFromEnvironment([](const char* name) { return std::getenv(name); });
  if (const char* file = std::getenv("SSL_CERT_FILE"); file != nullptr) settings.caFile = file;
  if (const char* dir = std::getenv("SSL_CERT_DIR"); dir != nullptr) settings.caDir = dir;
  return settings;
}

Client::Client(ClientSettings settings) : settings_(std::move(settings)) {}

Result<Response> Client::post(std::string url, std::vector<Header> headers, std::string body) const {
  return send(Request{.method = "POST", .url = std::move(url), .headers = std::move(headers), .body = std::move(body)});
}

Result<Response> Client::send(Request request) const {
  // Errors name the first request's method, whatever a redirect turned it into.
  const std::string operation = operationName(request.method);
  const std::optional<AttemptDeadline> deadline = deadlineFrom(settings_);
  if (Status invalid = checkHeaders(request.headers); !invalid.ok()) {
    return transportError(operation, request.url, invalid.error());
  }

  // The request is moved, never copied, from one step of the chain to the next: its body may be a whole file.
  Result<UrlParts> where = checkedUrl(request.url);
  for (int sent = 1;; ++sent) {
    if (!where) return transportError(operation, request.url, where.error());
    // Sent, and named in errors, as escaped: a space in the path goes out as "%20".
    request.url = where->url;
    Result<Response> answer = exchange(request, *where, settings_, deadline);
    if (!answer) return transportError(operation, request.url, answer.error());

    const std::optional<RedirectStep> step = redirectStep(answer->status, request.method);
    const std::optional<std::string> location = findHeader(answer->headers, "Location");
    // A redirect status without a Location is an ordinary answer.
    if (!step || !location) return answer;
    Result<std::string> target = resolveReference(request.url, *location);
    if (!target) {
      return transportError(operation, request.url,
                            Error("failed to parse Location header " + text::quote(redactPassword(*location)) + ": " +
                                  target.error().text()));
    }
    if (sent >= kMaxRequestsPerChain)
      return transportError(operation, *location, Error(std::string(kTooManyRedirects)));

    // The Location as written, since resolving it gives libcurl's reading of a missing host.
    Result<UrlParts> next = checkedUrl(*target);
    if (Status noHost = requireHost(*location); next && !noHost.ok()) next = noHost.error();
    const bool keepAuthorization = next && mayCarryAuthorization(*where, *next);
    request = followRedirect(std::move(request), *step, std::move(*target), keepAuthorization);
    where = std::move(next);
  }
}

}  // namespace kestrovan::http
