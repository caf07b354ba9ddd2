#pragma once
// Parsing flags out of a command's words.

#include <string>
#include <vector>

#include "cli/flag_set.h"
#include "errors/result.h"

namespace kestrovan::cli {

/// Sets the flags given in `words` and returns the positional arguments in order. Flags and
/// positional arguments may be mixed; after "--" every word is positional. A lone "-" and empty
/// words are positional.
Result<std::vector<std::string>> parseFlags(const FlagSet& flags, const std::vector<std::string>& words);

}  // namespace kestrovan::cli
