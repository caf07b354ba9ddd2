#pragma once
// The `asset_upload` command.

#include <memory>
#include <string>

#include "cli/command.h"

namespace kestrovan::cmd {

/// `asset_upload DIR...`: at least one directory, no usage text after its errors.
std::unique_ptr<cli::Command> newAssetUploadCmd(const std::string& version);

/// The run function of `asset_upload` for the given version string.
cli::Command::Run makeRun(const std::string& version);

}  // namespace kestrovan::cmd
