#pragma once
// Shell completion scripts. Each script asks the program itself for candidates by running
// `PROGRAM __complete WORDS... CURRENT` (or `__completeNoDesc`) and follows the directive it prints.

#include <string>
#include <string_view>

namespace kestrovan::cli {

/// The supported shells, in the order their commands are added.
enum class Shell { kBash, kZsh, kFish, kPowerShell };

/// The completion script of `shell` for the program named `program`.
std::string completionScript(Shell shell, std::string_view program, bool withDescriptions);

}  // namespace kestrovan::cli
