#pragma once
// Uploading one font file and reading its cached asset URL.

#include <chrono>
#include <optional>
#include <string>

#include "upload/sharing.h"

namespace kestrovan::upload {

/// The cached asset URL the service gives `filePath`, or nothing after the failure was logged.
/// Each attempt fails as a transport error past `attemptTimeout` (zero: no limit).
std::optional<std::string> uploadAsset(const std::string& apiKey, const std::string& uploadEndpoint,
                                       const std::string& version, const std::string& filePath,
                                       std::chrono::nanoseconds attemptTimeout, const Sharing& sharing = {});

}  // namespace kestrovan::upload
