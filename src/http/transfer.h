#pragma once
// One exchange (one request, one answer, no redirects followed) on a fresh easy handle,
// over the process-wide pool or through the settings' TransferLoop.

#include <chrono>
#include <optional>

#include "errors/result.h"
#include "http/client_settings.h"
#include "http/message.h"
#include "http/url.h"

namespace kestrovan::http {

/// When an attempt with a time limit must be over, and the limit, which its error names.
struct AttemptDeadline {
  std::chrono::steady_clock::time_point at;
  std::chrono::nanoseconds limit;
};

/// Sends `request` to `target` (its URL read) and reads the whole answer; the error is the cause (failure_text.h), such
/// as "dial tcp 127.0.0.1:9: connect: connection refused". A request the server provably
/// did not process goes out again on a new connection, up to kMaxResends times (resend.h),
/// when the running libcurl is one those rules were checked against.
/// Past the deadline, if there is one, the exchange fails with "no answer within LIMIT",
/// whatever had arrived.
Result<Response> exchange(const Request& request, const UrlParts& target, const ClientSettings& settings,
                          const std::optional<AttemptDeadline>& deadline);

}  // namespace kestrovan::http
