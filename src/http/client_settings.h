#pragma once
// How the client connects: one set of settings, made once for the run and read by every
// exchange, never written after.

#include <chrono>
#include <string>

#include "errors/result.h"
#include "http/proxy.h"
#include "http/trusted_roots.h"

namespace kestrovan::http {

/// The defaults are what every upload uses.
struct ClientSettings {
  /// Opening the TCP connection (and everything up to a usable connection) may take this long.
  std::chrono::milliseconds connectTimeout = std::chrono::seconds(30);
  /// From the TCP connection until TLS (and a proxy's CONNECT) is done; time spent waiting to
  /// share another exchange's connection first counts too.
  std::chrono::milliseconds tlsHandshakeTimeout = std::chrono::seconds(10);
  /// Through the loop over TLS, how long an exchange waits for a connection another one is
  /// still opening, to share it over HTTP/2, before it opens its own: a far server's handshake
  /// takes a few round trips, a stalled one would hold every exchange behind it.
  std::chrono::milliseconds connectionShareWait = std::chrono::seconds(1);
  /// One whole send (connections, redirects, resends and the whole answer) fails with
  /// "no answer within LIMIT" past this; zero for no limit.
  std::chrono::nanoseconds attemptTimeout{0};
  std::string userAgent;
  ProxySettings proxy;
  /// Trusted roots replacing the system's bundle (SSL_CERT_FILE), or empty.
  std::string caFile;
  /// A directory of trusted roots added to the system's (SSL_CERT_DIR), or empty.
  std::string caDir;
  /// Where caFile and caDir lead (findTrustedRoots), looked up once by the Client these settings
  /// are given to; an error only for what goes over TLS.
  Result<TrustedRoots> trustedRoots = TrustedRoots{};
  /// The defaults with the caller's User-Agent, and proxies and trusted roots from the process
  /// environment.
  static ClientSettings fromEnvironment(std::string userAgent);
};

}  // namespace kestrovan::http
