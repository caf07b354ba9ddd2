#pragma once
// How the client connects: one set of settings from the caller down to every exchange.

#include <chrono>
#include <functional>
#include <string>

#include "http/proxy.h"
#include "http/transfer_loop.h"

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
  /// Sends through this loop, alongside other clients' requests; null: one request at a time
  /// over the process-wide pool.
  TransferLoop* loop = nullptr;
  /// Asked while a send runs (about once a second, more often through the loop): true ends
  /// it at once with "abandoned", and nothing is sent again. Empty: never.
  std::function<bool()> abandon;
  /// Told, in a line of plain text, each time a send starts over and why: a resend, a wait
  /// for a descriptor, a connection opened instead of shared. Empty: nothing is told.
  std::function<void(const std::string&)> describe;

  /// The defaults with the caller's User-Agent, and proxies and trusted roots from the process
  /// environment.
  static ClientSettings fromEnvironment(std::string userAgent);
};

}  // namespace kestrovan::http
