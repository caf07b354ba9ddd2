#include "upload/descriptions.h"

#include "http/client_settings.h"
#include "http/libcurl_capabilities.h"
#include "http/message.h"
#include "http/url_text.h"
#include "text/duration.h"

namespace kestrovan::upload {
namespace {

constexpr long kTooManyRequests = 429;

// Milliseconds are as fine as a person reading these lines needs.
std::string roughly(std::chrono::nanoseconds duration) {
  return text::formatDuration(std::chrono::round<std::chrono::milliseconds>(duration));
}

}  // namespace

std::string endpointDescription(const std::string& uploadEndpoint) {
  const http::ClientSettings settings = http::ClientSettings::fromEnvironment({});
  const std::string_view scheme = uploadEndpoint.starts_with("https:") ? "https" : "http";
  const std::string& proxy = settings.proxy.proxyFor(scheme);
  std::string line = "endpoint: " + http::redactPassword(uploadEndpoint) + "; proxy: ";
  line += proxy.empty() ? "none" : http::redactPassword(proxy);
  if (!proxy.empty() && !settings.proxy.noProxy.empty()) line += " (NO_PROXY: " + settings.proxy.noProxy + ")";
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

std::string waitDescription(const std::string& filePath, long status, std::chrono::nanoseconds wait,
                            bool lastAttempt) {
  std::string line = filePath + ": waiting " + roughly(wait) + " after a " + std::to_string(status);
  line += lastAttempt ? ", the last attempt" : " before trying again";
  if (status == kTooManyRequests) line += "; no new upload starts meanwhile";
  return line;
}

}  // namespace kestrovan::upload
