#include "http/exchange_options.h"

#include <string>

#include "http/curl_options.h"
#include "http/resend/connection_id.h"
#include "http/resend/connection_sockets.h"
#include "http/resend/libcurl_capabilities.h"
#include "http/transfer_callbacks.h"
#include "text/ascii.h"

namespace kestrovan::http {
namespace {

// The caller's headers, and blanks that stop libcurl adding its own: the service sees only
// Host, User-Agent, Content-Length, Accept-Encoding and what the caller set.
Result<HeaderList> buildHeaderList(const Request& request) {
  HeaderList list;
  bool ok = true;
  for (const Header& header : request.headers) {
    // "Name;" is libcurl's way to send a header whose value is empty.
    const std::string line = header.value.empty() ? header.name + ";" : header.name + ": " + header.value;
    ok = ok && list.append(line.c_str());
  }
  for (const char* blank : {"Accept", "Content-Type"}) {
    if (!findHeader(request.headers, blank)) ok = ok && list.append((std::string(blank) + ":").c_str());
  }
  ok = ok && list.append("Expect:") && list.append("Proxy-Connection:");
  if (!ok) return Error("out of memory");
  return list;
}

void setMethodAndBody(OptionSetter& setter, const Request& request, ExchangeState& state) {
  if (request.method == "GET") {
    setter.set(CURL_OPTION(CURLOPT_HTTPGET), 1L);
    return;
  }
  if (request.method == "HEAD") {
    state.answer.bodyExpected = false;
    setter.set(CURL_OPTION(CURLOPT_NOBODY), 1L);
    return;
  }
  if (request.method != "POST") setter.set(CURL_OPTION(CURLOPT_CUSTOMREQUEST), request.method.c_str());
  // Read from the caller's buffers, and its file, in pieces: the body is never copied whole.
  state.request.head = request.body;
  state.request.file = request.file ? &*request.file : nullptr;
  state.request.tail = request.bodyEnd;
  setter.set(CURL_OPTION(CURLOPT_POST), 1L)
      .set(CURL_OPTION(CURLOPT_POSTFIELDSIZE_LARGE), static_cast<curl_off_t>(request.bodySize()));
}

// The roots a TLS connection is checked against, for the server and an HTTPS proxy alike. A bundle
// is always named (or none at all), never left to libcurl's built-in path, which a libcurl
// built into the tool does not have and another system keeps elsewhere.
Status setTrustedRoots(OptionSetter& setter, const ClientSettings& settings) {
  const Result<TrustedRoots>& roots = settings.trustedRoots;
  if (!roots) return roots.error();
  const char* file = roots->file.empty() ? nullptr : roots->file.c_str();
  setter.set(CURL_OPTION(CURLOPT_CAINFO), file).set(CURL_OPTION(CURLOPT_PROXY_CAINFO), file);
  if (!roots->dir.empty()) {
    setter.set(CURL_OPTION(CURLOPT_CAPATH), roots->dir.c_str())
        .set(CURL_OPTION(CURLOPT_PROXY_CAPATH), roots->dir.c_str());
  }
  return Status::success();
}

// The rules that keep a request where it was meant to go, over what it was meant to use.
Status setSafetyOptions(OptionSetter& setter, const UrlParts& target, const std::string& proxy,
                        const ClientSettings& settings) {
  setter.set(CURL_OPTION(CURLOPT_PROTOCOLS_STR), "http,https")
      .set(CURL_OPTION(CURLOPT_REDIR_PROTOCOLS_STR), "http,https")
      .set(CURL_OPTION(CURLOPT_FOLLOWLOCATION), 0L)
      .set(CURL_OPTION(CURLOPT_SSL_VERIFYPEER), 1L)
      .set(CURL_OPTION(CURLOPT_SSL_VERIFYHOST), 2L);
  // Plain http needs no roots, and does not fail for the want of them.
  if (target.scheme != "https" && !text::lowerAscii(proxy).starts_with("https:")) {
    return Status::success();
  }
  return setTrustedRoots(setter, settings);
}

void setConnectionOptions(OptionSetter& setter, CURL* easy, const UrlParts& target, const std::string& proxy,
                          const ClientSettings& settings, const ConnectionChoice& choice) {
  // Over TLS, waits for the loop's connection to the host to show whether it multiplexes,
  // rather than opening another; for at most settings.connectionShareWait (Exchange::givesUp).
  // Plain http is HTTP/1.1 here, so that wait would cost a round trip.
  if (waitsToShare(target.scheme, choice)) setter.set(CURL_OPTION(CURLOPT_PIPEWAIT), 1L);
  // HTTP/1.1 does the job where libcurl was built without HTTP/2, so its refusal is no failure.
  static_cast<void>(curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_2TLS)));
#if LIBCURL_VERSION_NUM >= 0x075700
  // A transfer that ends while its name is looked up leaves the lookup's thread to finish alone
  // instead of waiting for it: a DNS server that never answers would hold the one loop for the
  // system resolver's whole timeout. Before 7.87 there is no such option, and that wait remains.
  static_cast<void>(curl_easy_setopt(easy, CURLOPT_QUICK_EXIT, 1L));
#endif
  setter.set(CURL_OPTION(CURLOPT_NOSIGNAL), 1L)
      .set(CURL_OPTION(CURLOPT_PATH_AS_IS), 1L)
      .set(CURL_OPTION(CURLOPT_CONNECTTIMEOUT_MS), static_cast<long>(settings.connectTimeout.count()))
      // Asks for gzip, but the body is decoded here (GzipDecoder), not by libcurl.
      .set(CURL_OPTION(CURLOPT_ACCEPT_ENCODING), "gzip")
      .set(CURL_OPTION(CURLOPT_HTTP_CONTENT_DECODING), 0L)
      .set(CURL_OPTION(CURLOPT_USERAGENT), settings.userAgent.c_str())
      // Always set, even empty, so that libcurl never reads the proxy variables on its own;
      // NO_PROXY has been applied already.
      .set(CURL_OPTION(CURLOPT_PROXY), proxy.c_str())
      .set(CURL_OPTION(CURLOPT_NOPROXY), "")
      .set(CURL_OPTION(CURLOPT_SUPPRESS_CONNECT_HEADERS), 1L);
}

}  // namespace

bool waitsToShare(std::string_view scheme, const ConnectionChoice& choice) {
  return scheme == "https" && choice.mayWaitToShare && !choice.fresh;
}

Status setExchangeOptions(Exchange& owner, const Request& request, const UrlParts& target,
                          const ClientSettings& settings, const ConnectionChoice& choice, long timeLeftMs) {
  // Chosen once: NO_PROXY is matched against the target for each choice.
  const std::string& proxy = settings.proxy.proxyForTarget(target);
  if (Status usable = checkProxyAddress(proxy); !usable.ok()) return usable;
  Result<HeaderList> headers = buildHeaderList(request);
  if (!headers) return headers.error();
  owner.headers = std::move(*headers);
  if (!owner.proxyHeaders.append("Proxy-Connection:")) return Error("out of memory");

  ExchangeState& state = owner.state;
  state.connection.overTls = target.scheme == "https";
  state.connection.handshakeLimit = settings.tlsHandshakeTimeout;
  state.connection.shareWait = settings.connectionShareWait;
  state.connection.waitingSince = choice.waitingSince;
  state.connection.proxySet = !proxy.empty();

  // Only HTTPS may be HTTP/2 here. Every such transfer may open a new connection and so holds
  // the others back; all but a resend, which always opens one of its own, could join another's.
  const bool gated = libcurlCapabilities().holdsStreamsUntilSettings && target.scheme == "https";
  owner.gate = {.waits = gated && !choice.fresh, .mayHoldBack = gated};
  owner.mayWaitToShare = waitsToShare(target.scheme, choice);

  CURL* easy = owner.handle.get();
  OptionSetter setter(easy);
  if (Status safe = setSafetyOptions(setter, target, proxy, settings); !safe.ok()) return safe;
  setConnectionOptions(setter, easy, target, proxy, settings, choice);
  setter.set(CURL_OPTION(CURLOPT_PROXYHEADER), owner.proxyHeaders.get())
      .set(CURL_OPTION(CURLOPT_URL), request.url.c_str())
      .set(CURL_OPTION(CURLOPT_HTTPHEADER), owner.headers.get())
      .set(CURL_OPTION(CURLOPT_ERRORBUFFER), state.errorBuffer.data())
      .set(CURL_OPTION(CURLOPT_FRESH_CONNECT), choice.fresh ? 1L : 0L)
      .set(CURL_OPTION(CURLOPT_TIMEOUT_MS), timeLeftMs);
  setMethodAndBody(setter, request, state);
  setCallbacks(setter, state);
  if (!libcurlCapabilities().numbersConnections) forgetClosedSockets(setter);
  return setter.status();
}

}  // namespace kestrovan::http
