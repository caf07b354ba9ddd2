#pragma once
// Help and usage texts of a command.

#include <string>

namespace kestrovan::cli {

class Command;

/// The use line: parent path and use text, with " [flags]" when the command has visible flags.
std::string useLine(const Command& command);

/// "Usage:" and the sections that apply: use line, subcommands, flags, inherited flags, hint.
std::string usageText(const Command& command);

/// The long text (else the short text) with trailing white space removed and a blank line, then
/// the usage text when the command is runnable or has subcommands.
std::string helpText(const Command& command);

}  // namespace kestrovan::cli
