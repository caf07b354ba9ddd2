#pragma once
// The program's command tree: the root command, its settings flags, and execution.

#include <memory>
#include <string>
#include <vector>

#include "cli/command.h"
#include "cmd/exit_status.h"
#include "errors/result.h"

namespace kestrovan::cmd {

/// The Kestrovan public API's base URL, used when neither flag nor environment names another.
inline constexpr const char* kDefaultApiHost = "https://api.kestrovan.com/";

/// Builds the tree and executes it against `args` (the words after the program name). A failure
/// reports "error executing root command: CAUSE"; a run cut short by a stop signal comes back
/// interrupted, with that signal. The caller turns it into the exit status.
ExitStatus Execute(const std::string& version, const std::vector<std::string>& args);

/// Execute's work on a tree built by newRootCmd; the fuzz target uses it to keep asset_upload's run
/// away from the real file system and network.
Status executeTree(cli::Command& root, const std::vector<std::string>& args);

/// The root command with its persistent flags bound to the settings, `version` and `asset_upload`;
/// an error when a flag cannot be bound, which ends the program before any command runs.
Result<std::unique_ptr<cli::Command>> newRootCmd(const std::string& version);

/// Points the settings store at the KESTROVAN_ environment variables.
void initConfig();

}  // namespace kestrovan::cmd
