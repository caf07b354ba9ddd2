#include "http/failure_text.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <optional>
#include <string_view>

#include "http/url_text.h"
#include "text/ascii.h"

namespace kestrovan::http {
namespace {

// What follows `label` in `text`, if `label` is in it.
std::optional<std::string_view> after(std::string_view text, std::string_view label) {
  const std::size_t at = text.find(label);
  if (at == std::string_view::npos) return std::nullopt;
  return text.substr(at + label.size());
}

// "127.0.0.1:9" or "[::1]:9", as Go writes a TCP address.
std::optional<std::string> addressText(const sockaddr_storage& address) {
  char ip[INET6_ADDRSTRLEN] = {};
  if (address.ss_family == AF_INET) {
    const auto* v4 = reinterpret_cast<const sockaddr_in*>(&address);
    if (inet_ntop(AF_INET, &v4->sin_addr, ip, sizeof(ip)) == nullptr) return std::nullopt;
    return std::string(ip) + ":" + std::to_string(ntohs(v4->sin_port));
  }
  if (address.ss_family == AF_INET6) {
    const auto* v6 = reinterpret_cast<const sockaddr_in6*>(&address);
    if (inet_ntop(AF_INET6, &v6->sin6_addr, ip, sizeof(ip)) == nullptr) return std::nullopt;
    std::string text(1, '[');
    text += ip;
    return text + "]:" + std::to_string(ntohs(v6->sin6_port));
  }
  return std::nullopt;
}

// "dial tcp 127.0.0.1:9": the address of the first socket libcurl opened.
std::string dialText(const ExchangeState& state) {
  std::string text = "dial tcp";
  if (const std::optional<std::string> address =
          state.connection.dialled ? addressText(*state.connection.dialled) : std::nullopt) {
    text += " " + *address;
  }
  return text;
}

// "proxyconnect tcp: " before a failure to reach the proxy, as Go words it. A connection that
// failed before any was made was to the proxy whenever the exchange has one: the tool applies
// NO_PROXY itself and gives libcurl the one proxy the request takes, or none.
std::string throughProxy(bool proxy, const std::string& cause) { return proxy ? "proxyconnect tcp: " + cause : cause; }

// Why the certificate was refused. libcurl 8 sometimes reads on after a failed verification
// (TLS 1.3) and its message is then that read's; the verify result says why in OpenSSL's words.
std::string verifyReason(const ExchangeState& state, std::string_view detail) {
  for (const std::string_view prefix : {"SSL certificate problem: ", "SSL: "}) {
    if (detail.starts_with(prefix)) return std::string(detail.substr(prefix.size()));
  }
  long result = 0;
  curl_easy_getinfo(state.easy, CURLINFO_SSL_VERIFYRESULT, &result);
  switch (result) {
    case 10: return "certificate has expired";
    case 18: return "self-signed certificate";
    case 19: return "self-signed certificate in certificate chain";
    case 20: return "unable to get local issuer certificate";
    case 21: return "unable to verify the first certificate";
    case 62: return "hostname mismatch";
    default: return text::lowerFirstLetter(std::string(detail));
  }
}

// "dial tcp: lookup NAME: no such host", the name taken from libcurl's "Could not resolve
// host: NAME" (or "proxy: NAME").
std::optional<std::string> lookupText(std::string_view detail, std::string_view label) {
  const std::optional<std::string_view> name = after(detail, label);
  if (!name || name->empty()) return std::nullopt;
  return "dial tcp: lookup " + std::string(*name) + ": no such host";
}

// CURLE_TOO_LARGE, which libcurl 8.6 and later give for a buffer that may grow no more; the
// distribution build's headers are older, and its libcurl says CURLE_OUT_OF_MEMORY instead.
constexpr auto kTooLarge = static_cast<CURLcode>(100);

// Whether the transfer ended because a line of the answer's head, or the whole head, was longer
// than libcurl keeps: a buffer refused to grow while the connection was up and the head unread
// (7.88 gives no text for it, 8.14 a vague one), or libcurl's limit on the whole head, which both
// word alike.
bool headTooLarge(CURLcode code, const ExchangeState& state, std::string_view detail) {
  if (detail.starts_with("Too large response headers")) return true;
  return (code == CURLE_OUT_OF_MEMORY || code == kTooLarge) && state.connection.ready &&
         !state.answer.finalHeadComplete;
}

std::string causeOf(CURLcode code, const ExchangeState& state) {
  if (state.callbackFailure.set()) return std::string(state.callbackFailure.text());
  if (state.connection.handshakeTimedOut) return "net/http: TLS handshake timeout";
  if (code == CURLE_SEND_FAIL_REWIND || state.request.rewindRefused)
    return "connection lost after the request was sent; not sent again";
  const std::string detail = *state.errorBuffer != '\0' ? state.errorBuffer : curl_easy_strerror(code);
  if (headTooLarge(code, state, detail)) return "answer header too large";
  if (code == CURLE_COULDNT_CONNECT) {
    long osError = 0;
    if (curl_easy_getinfo(state.easy, CURLINFO_OS_ERRNO, &osError) == CURLE_OK && osError != 0) {
      return throughProxy(state.connection.proxySet,
                          dialText(state) + ": connect: " + Error::errnoText(static_cast<int>(osError)));
    }
    // libcurl keeps no errno of a socket it could not open ("too many open files").
    if (state.connection.socketErrno != 0) return Error::errnoText(state.connection.socketErrno);
  }
  // libcurl's own connect limit, reached before any connection was made.
  if (code == CURLE_OPERATION_TIMEDOUT && state.connection.dialled && !state.connection.tcpConnectedAt &&
      !state.connection.ready) {
    return throughProxy(state.connection.proxySet, dialText(state) + ": i/o timeout");
  }
  if (code == CURLE_COULDNT_RESOLVE_HOST) {
    if (std::optional<std::string> lookup = lookupText(detail, "Could not resolve host: ")) return *lookup;
  }
  if (code == CURLE_COULDNT_RESOLVE_PROXY) {
    if (std::optional<std::string> lookup = lookupText(detail, "Could not resolve proxy: ")) {
      return throughProxy(true, *lookup);
    }
  }
  if (code == CURLE_PEER_FAILED_VERIFICATION)
    return "tls: failed to verify certificate: " + verifyReason(state, detail);
  return text::lowerFirstLetter(detail);
}

}  // namespace

// libcurl's texts quote URLs as they were set: a refused proxy setting whole, password and all.
std::string describeFailure(CURLcode code, const ExchangeState& state) { return redactPassword(causeOf(code, state)); }

}  // namespace kestrovan::http
