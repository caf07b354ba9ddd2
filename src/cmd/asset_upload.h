#pragma once
// The `asset_upload` command.

#include <memory>
#include <string>

#include "cli/command.h"

namespace kestrovan::cmd {

/// `asset_upload DIR...`: at least one directory, no usage text after its errors.
std::unique_ptr<cli::Command> newAssetUploadCmd(const std::string& version);

/// The run function of `asset_upload` for the given version string: uploads every font
/// under the directories and logs each cached asset URL. It fails (so the process exits
/// with status 1) for a malformed key, a failed walk, or any file left without a URL; once a
/// stop signal has come, its failure carries that signal (stoppedBy), for 128 + the signal.
cli::Command::ErrorRun makeRun(const std::string& version);

}  // namespace kestrovan::cmd
