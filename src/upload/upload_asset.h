#pragma once
// Uploading one font file and reading its cached asset URL.

#include <chrono>
#include <optional>
#include <string>

#include "posix/open_regular.h"
#include "upload/sharing.h"

namespace kestrovan::upload {

/// The cached asset URL the service gives `filePath`, or nothing after the failure was logged.
/// Only the file `checked` is sent: another in its place fails before anything is sent.
/// Each attempt fails as a transport error past `attemptTimeout` (zero: no limit).
std::optional<std::string> uploadAsset(const std::string& apiKey, const std::string& uploadEndpoint,
                                       const std::string& version, const std::string& filePath,
                                       const posix::FileId& checked, std::chrono::nanoseconds attemptTimeout,
                                       const Sharing& sharing = {});

}  // namespace kestrovan::upload
