#pragma once
// The --verbose lines about one upload: each attempt's outcome and each wait.

#include <chrono>
#include <string>

#include "errors/result.h"

namespace kestrovan::http {
struct Response;
}  // namespace kestrovan::http

namespace kestrovan::upload {

/// "endpoint: URL; proxy: URL (NO_PROXY: LIST)", "proxy: none, NO_PROXY (LIST) passes by URL"
/// or "proxy: none": where the run's uploads go, chosen from the environment as each upload
/// chooses it. Passwords in either URL are masked.
std::string endpointDescription(const std::string& uploadEndpoint);

/// "resends off: WHY; …" when the libcurl the tool runs with cannot tell a request the server
/// refused from one it read; empty when refused requests are sent again.
std::string resendsOffDescription();

/// "FILE: attempt N: HTTP/2 201 on a new connection (12ms)", or the transport error in
/// place of the status line.
std::string attemptDescription(const std::string& filePath, int attempt, const Result<http::Response>& outcome,
                               std::chrono::nanoseconds took);

/// "FILE: waiting 1.2s after a 503 before trying again", and for a 429 that new uploads wait too.
std::string waitDescription(const std::string& filePath, long status, std::chrono::nanoseconds wait,
                            bool lastAttempt);

}  // namespace kestrovan::upload
