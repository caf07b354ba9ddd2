/*
 * Computes candidates for the last word of a command line. The words before it are resolved to a
 * command and parsed against its flags; then the candidates come from flag names, the command's
 * own callback or its subcommands, in that order of preference. A directive accompanies the
 * candidates, and formatCompletions turns both into text, with the directive's number on the last
 * line.
 */
#include "cli/completion.h"

#include <algorithm>
#include <array>
#include <utility>

#include "cli/flag_parse.h"
#include "cli/resolve.h"
#include "text/ascii.h"

namespace kestrovan::cli {
namespace {

// True when the last typed word is a flag still waiting for its value, so the word being
// typed is that value.
bool awaitsFlagValue(const Command::Args& typed, const FlagSet& flags) {
  if (typed.empty()) return false;
  const std::string& last = typed.back();
  if (last.size() < 2 || last[0] != '-' || last == "--" || last.find('=') != std::string::npos) return false;
  if (last.starts_with("--")) {
    const auto flag = flags.lookup(std::string_view(last).substr(2));
    return flag && flag->impliedValue().empty();
  }
  // If -v has an implied value and -o has none, "-vo" awaits the next word, but in "-ov" the "v"
  // is already the value of -o.
  for (std::size_t i = 1; i < last.size(); ++i) {
    const auto flag = flags.lookupShorthand(last[i]);
    if (!flag) return false;
    // A value-taking shorthand takes the rest of the cluster, or the next word when it ends it.
    if (flag->impliedValue().empty()) return i + 1 == last.size();
  }
  return false;
}

Completions flagCompletions(const FlagSet& flags, std::string_view toComplete) {
  Completions completions{{}, kDirectiveNoFileComp};
  for (const Flag* flag : flags.visibleSorted()) {
    if (flag->changed()) continue;
    const std::string longForm = "--" + flag->name();
    // A lone "-" matches long and short forms alike, while "--" matches long forms only.
    if (longForm.starts_with(toComplete)) completions.candidates.push_back(longForm + "\t" + flag->usage());
    if (flag->shorthand() != '\0') {
      const std::string shortForm = std::string("-") + flag->shorthand();
      if (shortForm.starts_with(toComplete)) completions.candidates.push_back(shortForm + "\t" + flag->usage());
    }
  }
  return completions;
}

Completions subcommandCompletions(const Command& command, std::string_view toComplete) {
  Completions completions{{}, kDirectiveNoFileComp};
  for (const Command* sub : command.sortedCommands()) {
    // isAvailable() is false for the help command, so it is admitted separately.
    if ((sub->isAvailable() || sub->isHelpCommand()) && sub->name().starts_with(toComplete)) {
      completions.candidates.push_back(sub->name() + "\t" + sub->shortText());
    }
  }
  return completions;
}

}  // namespace

Completions completeCommandLine(Command& root, const Command::Args& words) {
  if (words.empty()) return {{}, kDirectiveError};
  const std::string& toComplete = words.back();
  const Command::Args typed(words.begin(), words.end() - 1);
  const Resolution found = resolve(root, typed);
  if (!found.error.ok()) return {{}, kDirectiveError};
  Command& target = *found.command;
  // Comes before allFlags(), whose result would otherwise lack a newly added help flag.
  target.addHelpFlag();
  const FlagSet flags = target.allFlags();

  // After "--", words with a leading dash are positional, so both flag checks and flag candidates
  // are skipped.
  const bool afterDashes = std::find(found.words.begin(), found.words.end(), "--") != found.words.end();
  if (!afterDashes) {
    // Checked before parsing, because the last flag's value is still being typed and is absent
    // from the parsed words.
    if (awaitsFlagValue(found.words, flags)) return {{}, kDirectiveNoFileComp};
    if (toComplete.starts_with("-") && toComplete.find('=') != std::string::npos) return {{}, kDirectiveNoFileComp};
  }
  Result<Command::Args> positional = parseFlags(flags, found.words);
  if (!positional) return {{}, kDirectiveError};
  if (!afterDashes && toComplete.starts_with("-")) return flagCompletions(flags, toComplete);
  if (target.argsCompletion()) return target.argsCompletion()(target, *positional, toComplete);
  if (!target.commands().empty()) {
    // Subcommand names are offered only until a positional word has been typed.
    return positional->empty() ? subcommandCompletions(target, toComplete) : Completions{{}, kDirectiveNoFileComp};
  }
  return {{}, kDirectiveDefault};
}

Completions noFileCompletions(Command&, const Command::Args&, std::string_view) { return {{}, kDirectiveNoFileComp}; }

Completions directoryCompletions(Command&, const Command::Args&, std::string_view) {
  return {{}, kDirectiveFilterDirs};
}

std::string directiveNames(unsigned directive) {
  static constexpr std::array<std::pair<unsigned, const char*>, 4> kNames = {{
      {kDirectiveError, "Error"},
      {kDirectiveNoSpace, "NoSpace"},
      {kDirectiveNoFileComp, "NoFileComp"},
      {kDirectiveFilterDirs, "FilterDirs"},
  }};
  std::string names;
  for (const auto& [bit, name] : kNames) {
    if ((directive & bit) == 0) continue;
    if (!names.empty()) names += ", ";
    names += name;
  }
  // Names of several set bits are joined, as in "NoSpace, NoFileComp"; with none of the listed
  // bits set the text is "Default".
  return names.empty() ? "Default" : names;
}

std::string formatCompletions(const Completions& completions, bool withDescriptions) {
  std::string out;
  for (const std::string& candidate : completions.candidates) {
    std::string_view line = candidate;
    // Each candidate must fill exactly one line, so a description is cut at its first line break.
    // Without descriptions, the cut at the tab leaves just the word to insert.
    line = line.substr(0, line.find('\n'));
    if (!withDescriptions) line = line.substr(0, line.find('\t'));
    out += text::trimSpace(line);
    out += '\n';
  }
  out += ':';
  out += std::to_string(completions.directive);
  out += '\n';
  return out;
}

}  // namespace kestrovan::cli
