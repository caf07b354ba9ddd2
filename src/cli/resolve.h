#pragma once
// Resolution of command-line words to the command they name.

#include <string>
#include <vector>

#include "errors/result.h"

namespace kestrovan::cli {

class Command;

/// The command found, the words left for it (its flags and positional arguments), and the error
/// when the words name no command.
struct Resolution {
  Command* command;
  std::vector<std::string> words;
  Status error;
  /// The word that named the command (a name or an alias), empty for the root.
  std::string calledAs;
};

/// Descends from `root` along the words that name subcommands, skipping flags (and the values of
/// value-taking flags the command being searched knows of), empty words and everything after "--".
/// Stopping at a root that has subcommands while command words remain is an "unknown command" error,
/// unless the root has a validator of its own.
Resolution resolve(Command& root, const std::vector<std::string>& words);

}  // namespace kestrovan::cli
