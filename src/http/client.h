#pragma once
// The tool's HTTP client: sends a request over the process-wide connection pool, or through a
// TransferLoop beside other requests, follows redirects by its own rules and returns the whole
// answer, or a transport error that reads `Post "URL": cause`.

#include <string>
#include <vector>

#include "errors/result.h"
#include "http/client_settings.h"
#include "http/message.h"

namespace kestrovan::http {

/// Sends requests; cheap to make, since connections live in the pool or the loop, not here.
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
