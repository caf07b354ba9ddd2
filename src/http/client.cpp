#include "http/client.h"

#include <cstdlib>
#include <utility>

#include "http/header_check.h"
#include "text/ascii.h"
#include "text/quote.h"
#include "http/redirect.h"
#include "http/transfer.h"
#include "http/url.h"

namespace kestrovan::http {
namespace {

// "Post" from "POST": the operation's name in a transport error.
std::string operationName(std::string_view method) {
  if (method.empty()) return {};
  return method.front() + text::lowerAscii(method.substr(1));
}

Error transportError(std::string_view operation, std::string_view url, const Error& cause) {
  return Error::wrap(std::string(operation) + " " + text::quote(url) + ": " + cause.text(), cause);
}

TransferOptions transferOptions(const ClientSettings& settings) {
  return TransferOptions{
      .connectTimeout = settings.connectTimeout,
      .tlsHandshakeTimeout = settings.tlsHandshakeTimeout,
      .userAgent = settings.userAgent,
      .proxy = settings.proxy,
      .caFile = settings.caFile,
      .caDir = settings.caDir,
  };
}

Result<UrlParts> checkedUrl(const std::string& url) {
  Result<UrlParts> parts = parseUrl(url);
  if (!parts) return parts;
  if (parts->scheme != "http" && parts->scheme != "https") {
    return Error("unsupported protocol scheme " + text::quote(parts->scheme));
  }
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

Result<Response> Client::send(const Request& first) const {
  // Errors name the first request's method, whatever a redirect turned it into.
  const std::string operation = operationName(first.method);
  const TransferOptions options = transferOptions(settings_);
  if (Status invalid = checkHeaders(first.headers); !invalid.ok()) return transportError(operation, first.url, invalid.error());

  // The first request goes out as given, never copied: its body may be a whole file.
  const Request* request = &first;
  std::optional<Request> redirected;
  Result<UrlParts> where = checkedUrl(request->url);
  for (int sent = 1;; ++sent) {
    if (!where) return transportError(operation, request->url, where.error());
    Result<Response> answer = exchange(*request, where->scheme, options);
    if (!answer) return transportError(operation, request->url, answer.error());

    const std::optional<RedirectStep> step = redirectStep(answer->status, request->method);
    const std::optional<std::string> location = findHeader(answer->headers, "Location");
    // A redirect status without a Location is an ordinary answer.
    if (!step || !location) return answer;
    Result<std::string> target = resolveReference(request->url, *location);
    if (!target) {
      return transportError(operation, request->url,
                            Error("failed to parse Location header " + text::quote(*location) + ": " + target.error().text()));
    }
    if (sent >= kMaxRequestsPerChain) return transportError(operation, *location, Error(std::string(kTooManyRedirects)));

    Result<UrlParts> next = checkedUrl(*target);
    const bool keepAuthorization = next && mayCarryAuthorization(*where, *next);
    request = &redirected.emplace(followRedirect(*request, *step, std::move(*target), keepAuthorization));
    where = std::move(next);
  }
}

}  // namespace kestrovan::http
