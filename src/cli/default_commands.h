#pragma once
// The commands every tree gets when it is executed: help, completion with one child per shell,
// and the hidden completion request command.

#include <memory>

namespace kestrovan::cli {

class Command;

/// Name of the hidden request command the completion scripts call, and of its alias that drops descriptions.
inline constexpr const char* kCompleteRequestName = "__complete";
inline constexpr const char* kCompleteRequestNoDescName = "__completeNoDesc";

/// Adds the `help` command at the end of `root`'s list when the root has subcommands.
void addHelpCommand(Command& root);

/// Adds `completion` with bash, zsh, fish and powershell when the root has subcommands and none named completion.
void addCompletionCommand(Command& root);

/// The hidden command that prints completion candidates for the words after it.
std::unique_ptr<Command> newCompleteRequestCommand();

}  // namespace kestrovan::cli
