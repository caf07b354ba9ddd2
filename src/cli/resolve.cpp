#include "cli/resolve.h"

#include <optional>

#include "cli/command.h"
#include "cli/suggest.h"
#include "text/quote.h"

namespace kestrovan::cli {
namespace {

// True when `word` is a flag that takes the next word as its value. Only flags the command
// already knows to be boolean take no value; an unknown flag is assumed to take one.
bool takesNextWord(const std::string& word, const FlagSet& flags) {
  if (word.find('=') != std::string::npos) return false;
  if (word.starts_with("--")) {
    const auto flag = flags.lookup(std::string_view(word).substr(2));
    return !flag || flag->impliedValue().empty();
  }
  if (word.size() == 2 && word[0] == '-') {
    const auto flag = flags.lookupShorthand(word[1]);
    return !flag || flag->impliedValue().empty();
  }
  return false;
}

// Indexes of the words that could name a command, in order.
std::vector<std::size_t> commandWordIndexes(const std::vector<std::string>& words, const FlagSet& flags) {
  std::vector<std::size_t> indexes;
  for (std::size_t i = 0; i < words.size(); ++i) {
    const std::string& word = words[i];
    if (word == "--") break;
    if (word.starts_with("-")) {
      if (takesNextWord(word, flags)) ++i;
      continue;
    }
    if (!word.empty()) indexes.push_back(i);
  }
  return indexes;
}

}  // namespace

Resolution resolve(Command& root, const std::vector<std::string>& words) {
  Command* current = &root;
  std::vector<std::string> rest = words;
  std::string calledAs;
  while (true) {
    const std::vector<std::size_t> indexes = commandWordIndexes(rest, current->allFlags());
    if (indexes.empty()) break;
    Command* next = current->findSubcommand(rest[indexes.front()]);
    if (!next) break;
    calledAs = rest[indexes.front()];
    rest.erase(rest.begin() + static_cast<std::ptrdiff_t>(indexes.front()));
    current = next;
  }

  Resolution resolution{current, rest, Status::success(), calledAs};
  if (current->parent() == nullptr && !current->validator() && !current->commands().empty()) {
    const std::vector<std::size_t> indexes = commandWordIndexes(rest, current->allFlags());
    if (!indexes.empty()) {
      const std::string& word = rest[indexes.front()];
      resolution.error = Error("unknown command " + text::quote(word) + " for " + text::quote(current->commandPath()) +
                               suggestionText(*current, word));
    }
  }
  return resolution;
}

}  // namespace kestrovan::cli
