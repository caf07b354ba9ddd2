#pragma once
// Sending one file's upload, trying again while the service is overloaded or failing.

#include <chrono>
#include <string>

#include "errors/result.h"
#include "http/message.h"
#include "upload/sharing.h"

namespace kestrovan::upload {

/// "already logged": the failure was logged where it happened; the caller logs nothing more.
extern const Error ErrAlreadyLogged;

/// Up to three attempts, each within `attemptTimeout` (zero: no limit); 429, 500, 502, 503 and
/// 504 are waited on and tried again. The last response, the transport error that ended the
/// attempts at once, or ErrAlreadyLogged when no request could be built.
/// Alongside other uploads, a 429's wait also holds back the start of new ones.
Result<http::Response> retryableFetch(int file, const std::string& filePath, const std::string& uploadEndpoint,
                                      const std::string& apiKey, const std::string& version,
                                      std::chrono::nanoseconds attemptTimeout, const Sharing& sharing = {});

}  // namespace kestrovan::upload
