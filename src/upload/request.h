#pragma once
// Building the upload request for one font file.

#include <optional>
#include <string>

#include "errors/result.h"
#include "http/message.h"
#include "http/url.h"
#include "logging/logger.h"
#include "upload/upload_run.h"

namespace kestrovan::upload {

/// A POST of `file` (read from its first byte as it is sent: it must stay open while the request
/// may be sent) as the one "asset" part of a multipart/form-data body, with the upload headers for
/// `run`, to its endpoint as parseUrl read it (`endpoint`); nothing after logging why not to `log`.
std::optional<http::Request> getUploadRequest(int file, const std::string& filePath, const UploadRun& run,
                                              const Result<http::UrlParts>& endpoint, const logging::Logger& log);

}  // namespace kestrovan::upload
