#include "upload/descriptions.h"

#include "http/client_settings.h"
#include "http/message.h"
#include "http/proxy.h"
#include "http/resend/libcurl_capabilities.h"
#include "http/url.h"
#include "http/url_text.h"
#include "text/duration.h"
#include "upload/upload_step.h"

namespace kestrovan::upload {
namespace {

// Milliseconds are as fine as a person reading these lines needs.
std::string roughly(std::chrono::nanoseconds duration) {
  return text::formatDuration(std::chrono::round<std::chrono::milliseconds>(duration));
}

// A proxy as a person may see it: its password masked; one with white space in it is not
// shown at all, since part of the password could stand beyond the space.
std::string shownProxy(const std::string& proxy) {
  if (Status usable = http::checkProxyAddress(proxy); !usable.ok()) return "(" + usable.error().text() + ")";
  return http::redactPassword(proxy);
}

}  // namespace

std::string endpointDescription(const std::string& uploadEndpoint) {
  const http::ProxySettings proxies = http::ClientSettings::fromEnvironment({}).proxy;
  std::string line = "endpoint: " + http::redactPassword(uploadEndpoint) + "; proxy: ";
  // An endpoint that does not parse is sent nowhere.
  const Result<http::UrlParts> target = http::parseUrl(uploadEndpoint);
  if (!target) return line + "none";
  const std::string& set = proxies.proxyFor(target->scheme);
  const std::string& chosen = proxies.proxyForTarget(*target);
  if (!chosen.empty()) {
    line += shownProxy(chosen);
    if (!proxies.noProxy.empty()) line += " (NO_PROXY: " + proxies.noProxy + ")";
  } else if (!set.empty()) {
    line += "none, NO_PROXY (" + proxies.noProxy + ") passes by " + shownProxy(set);
  } else {
    line += "none";
  }
  return line;
}

std::string resendsOffDescription() {
  const http::LibcurlCapabilities& capabilities = http::libcurlCapabilities();
  if (capabilities.resends) return {};
  return "resends off: " + capabilities.resendsOffReason + "; a request the server refused fails its file";
}

std::string attemptDescription(const std::string& filePath, int attempt, const Result<http::Response>& outcome,
                               std::chrono::nanoseconds took) {
  std::string line = filePath + ": attempt " + std::to_string(attempt) + ": ";
  if (!outcome.ok()) {
    line += outcome.error().text();
  } else {
    line += outcome->statusLine;
    line += outcome->newConnection ? " on a new connection" : " on a reused connection";
  }
  return line + " (" + roughly(took) + ")";
}

std::string waitDescription(const std::string& filePath, long status, std::chrono::nanoseconds wait, bool lastAttempt) {
  std::string line = filePath + ": waiting " + roughly(wait) + " after a " + std::to_string(status);
  line += lastAttempt ? ", the last attempt" : " before trying again";
  if (status == kTooManyRequests) line += "; no new upload starts meanwhile";
  return line;
}

}  // namespace kestrovan::upload
