#pragma once
// The tool's HTTP client: sends a request over the process-wide connection pool, follows
// redirects by its own rules and returns the whole answer, or a transport error that
// reads `Post "URL": cause`.

#include <chrono>
#include <string>
#include <vector>

#include "errors/result.h"
#include "http/message.h"
#include "http/proxy.h"
#include "http/transfer_loop.h"

namespace kestrovan::http {

/// How a client connects; the defaults are what every upload uses.
struct ClientSettings {
  /// Opening the TCP connection (and everything up to a usable connection) may take this long.
  std::chrono::milliseconds connectTimeout = std::chrono::seconds(30);
  /// From the TCP connection until TLS (and a proxy's CONNECT) is done.
  std::chrono::milliseconds tlsHandshakeTimeout = std::chrono::seconds(10);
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

  /// The defaults with the caller's User-Agent, and proxies and trusted roots from the process
  /// environment.
  static ClientSettings fromEnvironment(std::string userAgent);
};

/// Sends requests; cheap to make, since connections live in the shared pool and not here.
class Client {
 public:
  explicit Client(ClientSettings settings);

  /// Sends `request`, following redirects, within the attempt timeout if there is one. Pass it moved: a 307 or 308
  /// sends its body again, and the body is moved along the chain rather than copied.
  Result<Response> send(Request request) const;

  /// A POST of `body` with `headers` to `url`.
  Result<Response> post(std::string url, std::vector<Header> headers, std::string body) const;

 private:
  ClientSettings settings_;
};

}  // namespace kestrovan::http
