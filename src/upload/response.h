#pragma once
// Reading the service's answer to one upload.

#include <optional>
#include <string>
#include <string_view>

#include "logging/logger.h"

namespace kestrovan::upload {

/// The cached asset URL in the answer `body` (taken over, and let go once answered), or nothing
/// after logging why not to `log`.
/// A string "error" wins over a string "detail", which wins over "cached_asset_url".
std::optional<std::string> handleUploadResponse(std::string body, std::string_view filePath,
                                                const logging::Logger& log);

}  // namespace kestrovan::upload
