#pragma once
// Answers to completion requests: what may come next on a partly typed command line.

#include <string>
#include <string_view>

#include "cli/command.h"
#include "cli/completions.h"

namespace kestrovan::cli {

/// Candidates for the last of `words` (the word being typed) after the others, from `root`.
Completions completeCommandLine(Command& root, const Command::Args& words);

/// Offers nothing and keeps the shell from completing file names.
Completions noFileCompletions(Command&, const Command::Args&, std::string_view);

/// Lets the shell complete directory names.
Completions directoryCompletions(Command&, const Command::Args&, std::string_view);

/// "Default" or the names of the directive's bits joined by ", ".
std::string directiveNames(unsigned directive);

/// The request command's output: one line per candidate (its first line, trimmed, without the
/// description unless `withDescriptions`), then ":" and the directive.
std::string formatCompletions(const Completions& completions, bool withDescriptions);

}  // namespace kestrovan::cli
