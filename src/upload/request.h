#pragma once
// Building the upload request for one font file.

#include <optional>
#include <string>

#include "http/message.h"

namespace kestrovan::upload {

/// A POST of `file` (read from its first byte) as the one "asset" part of a
/// multipart/form-data body, with the upload headers; nothing after logging why not.
std::optional<http::Request> getUploadRequest(int file, const std::string& filePath, const std::string& uploadEndpoint,
                                              const std::string& apiKey, const std::string& version);

}  // namespace kestrovan::upload
