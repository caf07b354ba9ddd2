#pragma once
// What a dry run of `asset_upload` reports instead of uploading.

#include <string>
#include <vector>

namespace kestrovan::cmd {

/// Logs "Would upload asset" with the path, the sniffed type and the size in bytes of each file
/// in `filePaths`, in that order; a file that can no longer be opened or read is logged as a
/// real run would log it. Nothing is sent.
void logPlannedUploads(const std::vector<std::string>& filePaths);

}  // namespace kestrovan::cmd
