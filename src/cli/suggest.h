#pragma once
// "Did you mean this?" suggestions for a word that names no subcommand.

#include <string>
#include <string_view>
#include <vector>

namespace kestrovan::cli {

class Command;

/// Edit distance with unit costs, counted over bytes.
std::size_t levenshtein(std::string_view a, std::string_view b);

/// Names of `parent`'s available subcommands, in list order, whose lower-cased name is within
/// `maxDistance` of the lower-cased word or begins with it.
std::vector<std::string> suggestionsFor(const Command& parent, std::string_view typed, std::size_t maxDistance = 2);

/// "\n\nDid you mean this?\n" and one "\tNAME\n" line per suggestion, or "" when there is none.
std::string suggestionText(const Command& parent, std::string_view typed);

}  // namespace kestrovan::cli
