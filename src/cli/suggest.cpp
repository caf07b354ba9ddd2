/*
 * Finds near matches for a mistyped subcommand and formats them as a hint. suggestionText gets its
 * names from suggestionsFor, which filters the parent's available subcommands with levenshtein and
 * a prefix test. Case is folded for the comparison, while the names come out as the commands spell
 * them.
 */
#include "cli/suggest.h"

#include <algorithm>
#include <numeric>

#include "cli/command.h"
#include "text/utf8.h"

namespace kestrovan::cli {

std::size_t levenshtein(std::string_view a, std::string_view b) {
  // Two rows suffice; the shorter word indexes them so very long words cost little memory.
  if (a.size() < b.size()) std::swap(a, b);
  std::vector<std::size_t> previous(b.size() + 1);
  std::vector<std::size_t> current(b.size() + 1);
  std::iota(previous.begin(), previous.end(), std::size_t{0});
  for (std::size_t i = 1; i <= a.size(); ++i) {
    current[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      current[j] =
          a[i - 1] == b[j - 1] ? previous[j - 1] : 1 + std::min({previous[j], current[j - 1], previous[j - 1]});
    }
    // The row just filled becomes previous, which is why the result is read from there.
    std::swap(previous, current);
  }
  return previous[b.size()];
}

std::vector<std::string> suggestionsFor(const Command& parent, std::string_view typed, std::size_t maxDistance) {
  const std::string lowerTyped = text::utf8::toLower(typed);
  std::vector<std::string> out;
  for (const auto& command : parent.commands()) {
    if (!command->isAvailable()) continue;
    const std::string lowerName = text::utf8::toLower(command->name());
    // The prefix test catches abbreviations too many edits away: "ver" is four edits from
    // "version" yet begins it. An empty word begins any name, so it suggests all available
    // subcommands.
    if (levenshtein(lowerTyped, lowerName) <= maxDistance || lowerName.starts_with(lowerTyped)) {
      out.push_back(command->name());
    }
  }
  return out;
}

std::string suggestionText(const Command& parent, std::string_view typed) {
  const std::vector<std::string> suggestions = suggestionsFor(parent, typed);
  if (suggestions.empty()) return "";
  std::string text = "\n\nDid you mean this?\n";
  for (const auto& name : suggestions) text += "\t" + name + "\n";
  return text;
}

}  // namespace kestrovan::cli
