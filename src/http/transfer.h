#pragma once
// One exchange (one request, one answer, no redirects followed) on a fresh easy handle
// attached to the process-wide pool.

#include <chrono>
#include <optional>
#include <string>

#include "errors/result.h"
#include "http/message.h"
#include "http/proxy.h"
#include "http/transfer_loop.h"

namespace kestrovan::http {

/// When an attempt with a time limit must be over, and the limit, which its error names.
struct AttemptDeadline {
  std::chrono::steady_clock::time_point at;
  std::chrono::nanoseconds limit;
};

/// Everything an exchange needs besides the request.
struct TransferOptions {
  std::chrono::milliseconds connectTimeout;
  std::chrono::milliseconds tlsHandshakeTimeout;
  /// Nothing for no limit.
  std::optional<AttemptDeadline> deadline;
  std::string userAgent;
  ProxySettings proxy;
  std::string caFile;
  std::string caDir;
  /// Where the transfer runs alongside others; null: on its own, over the process-wide pool.
  TransferLoop* loop = nullptr;
};

/// Sends `request` and reads the whole answer; the error is the plain cause, such as
/// "connection refused" or "certificate verify failed: ...". A request the server provably
/// did not process goes out again on a new connection, up to kMaxResends times (resend.h).
/// Past the deadline the exchange fails with "no answer within LIMIT", whatever had arrived.
Result<Response> exchange(const Request& request, std::string_view scheme, const TransferOptions& options);

}  // namespace kestrovan::http
