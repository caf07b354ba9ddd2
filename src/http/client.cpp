#include "http/client.h"

#include <cstdlib>
#include <utility>

#include "http/header_check.h"
#include "http/redirect.h"
#include "http/trusted_roots.h"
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
std::optional<AttemptDeadline> deadlineFrom(const ClientSettings& settings, std::chrono::steady_clock::time_point now) {
  if (settings.attemptTimeout.count() <= 0) return std::nullopt;
  return AttemptDeadline{now + settings.attemptTimeout, settings.attemptTimeout};
}

// `parts`: the URL as parseUrl read it.
Result<UrlParts> checkedUrl(const std::string& url, Result<UrlParts> parts) {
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

Send::Send(Request request, const ClientSettings& settings, TransferLoop& loop, Describe describe,
           const Result<UrlParts>* parsed, WakeTag tag)
    : settings_(settings),
      loop_(loop),
      describe_(std::move(describe)),
      tag_(tag),
      operation_(operationName(request.method)),
      deadline_(deadlineFrom(settings, loop.clock().now())),
      request_(std::move(request)),
      where_(checkedUrl(request_.url, parsed != nullptr ? *parsed : parseUrl(request_.url))) {
  if (Status invalid = checkHeaders(request_.headers); !invalid.ok()) {
    finish(transportError(operation_, request_.url, invalid.error()));
  } else {
    deliver();
  }
  // Refused before anything went out: taken after the next turn, which does not wait.
  if (outcome_.ready()) loop_.wakeAt(loop_.clock().now(), tag_);
}

void Send::finish(Result<Response> outcome) {
  delivery_.reset();
  outcome_.set(std::move(outcome));
}

void Send::deliver() {
  if (!where_) {
    finish(transportError(operation_, request_.url, where_.error()));
    return;
  }
  ++sent_;
  // Sent, and named in errors, as escaped: a space in the path goes out as "%20".
  request_.url = where_->url;
  delivery_ = std::make_unique<Delivery>(request_, *where_, settings_, deadline_, loop_, describe_, tag_);
}

void Send::advance(Clock::time_point now) {
  if (!delivery_) return;
  delivery_->advance(now);
  if (!delivery_->hasOutcome()) return;
  Result<Response> answer = delivery_->outcome().take();
  if (!answer) {
    // A body that could not be read is the file's failure, not the network's.
    finish(answer.error().is(ErrBodyUnread) ? answer.error()
                                            : transportError(operation_, request_.url, answer.error()));
    return;
  }
  const std::optional<RedirectStep> step = redirectStep(answer->status, request_.method);
  const std::optional<std::string> location = findHeader(answer->headers, "Location");
  // A redirect status without a Location is an ordinary answer.
  if (!step || !location) {
    finish(std::move(answer));
    return;
  }
  Result<std::string> target = resolveReference(request_.url, *location);
  if (!target) {
    finish(transportError(operation_, request_.url,
                          Error("failed to parse Location header " + text::quote(redactPassword(*location)) + ": " +
                                target.error().text())));
    return;
  }
  if (sent_ >= kMaxRequestsPerChain) {
    finish(transportError(operation_, *location, Error(std::string(kTooManyRedirects))));
    return;
  }
  // The Location as written, since resolving it gives libcurl's reading of a missing host.
  Result<UrlParts> next = checkedUrl(*target, parseUrl(*target));
  if (Status noHost = requireHost(*location); next && !noHost.ok()) next = noHost.error();
  const bool keepAuthorization = next && mayCarryAuthorization(*where_, *next);
  // The delivery refers to the request and its URL: it goes before they change.
  delivery_.reset();
  request_ = followRedirect(std::move(request_), *step, std::move(*target), keepAuthorization);
  where_ = std::move(next);
  deliver();
}

Client::Client(ClientSettings settings) : settings_(std::move(settings)) {
  // Once for all the client's exchanges: the candidates do not change during a run.
  settings_.trustedRoots = findTrustedRoots(settings_.caFile, settings_.caDir);
}

std::unique_ptr<Send> Client::start(Request request, TransferLoop& loop, Describe describe,
                                    const Result<UrlParts>* parsed, WakeTag tag) const {
  return std::make_unique<Send>(std::move(request), settings_, loop, std::move(describe), parsed, tag);
}

}  // namespace kestrovan::http
