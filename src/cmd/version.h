#pragma once
// The `version` command.

#include <memory>
#include <string>

#include "cli/command.h"

namespace kestrovan::cmd {

/// `version`: takes no arguments and prints "kestrovan-cli: VERSION".
std::unique_ptr<cli::Command> newVersionCmd(const std::string& version);

}  // namespace kestrovan::cmd
