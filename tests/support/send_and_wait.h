#pragma once
// One request sent and waited for, for the client's tests and benchmarks: Client::start on a
// TransferLoop kept for the whole process, whose connections stay open for the next send, turned
// until the outcome is in. Only for targets that link kestrovan_http.

#include <chrono>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "http/client.h"
#include "http/transfer_loop.h"

namespace kestrovan::testing {

inline http::TransferLoop& processLoop() {
  static http::TransferLoop loop;
  return loop;
}

inline Result<http::Response> sendAndWait(const http::Client& client, http::Request request) {
  http::TransferLoop& loop = processLoop();
  const std::unique_ptr<http::Send> sending = client.start(std::move(request), loop);
  while (!sending->outcome().ready()) {
    // The loop's own timers wake it for the send's waits.
    loop.turn(http::Send::Clock::now() + std::chrono::seconds(1), -1);
    sending->advance(http::Send::Clock::now());
  }
  return sending->outcome().take();
}

inline Result<http::Response> postAndWait(const http::Client& client, std::string url,
                                          std::vector<http::Header> headers, std::string body) {
  return sendAndWait(client, http::Request{.method = "POST",
                                           .url = std::move(url),
                                           .headers = std::move(headers),
                                           .body = std::move(body),
                                           .file = std::nullopt,
                                           .bodyEnd = {}});
}

}  // namespace kestrovan::testing
