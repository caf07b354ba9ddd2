#pragma once
// Uploading one font file and reading its cached asset URL.

#include <optional>
#include <string>

namespace kestrovan::upload {

/// The cached asset URL the service gives `filePath`, or nothing after the failure was logged.
std::optional<std::string> uploadAsset(const std::string& apiKey, const std::string& uploadEndpoint,
                                       const std::string& version, const std::string& filePath);

}  // namespace kestrovan::upload
