/*
 * Composes the help and usage texts from a command's current state. helpText() puts the
 * description before usageText(), which appends only the sections that apply and takes its flag
 * blocks from flagUsages(). Flags and subcommands must therefore be added before these functions
 * are called.
 */
#include "cli/help.h"

#include <algorithm>

#include "cli/command.h"
#include "text/ascii.h"

namespace kestrovan::cli {
namespace {

constexpr std::size_t kMinNamePadding = 11;

std::size_t namePadding(const Command& parent) {
  std::size_t widest = kMinNamePadding;
  // Every subcommand counts here, including those the listing leaves out, so an unlisted long name
  // still widens the column.
  for (const auto& c : parent.commands()) widest = std::max(widest, c->name().size());
  return widest;
}

std::string padRight(const std::string& text, std::size_t width) {
  // The comparison also keeps the unsigned subtraction from wrapping when the text is wider than
  // the column.
  return text.size() >= width ? text : text + std::string(width - text.size(), ' ');
}

}  // namespace

std::string useLine(const Command& command) {
  std::string line = command.parent() ? command.parent()->commandPath() + " " + command.use() : command.use();
  if (command.disableFlagsInUseLine()) return line;
  // A use text that already contains "[flags]" does not get it twice.
  if (command.allFlags().hasVisible() && line.find("[flags]") == std::string::npos) line += " [flags]";
  return line;
}

std::string usageText(const Command& command) {
  std::string text = "Usage:";
  const bool listsSubcommands = command.hasAvailableSubcommands();
  if (command.isRunnable()) text += "\n  " + useLine(command);
  if (listsSubcommands) text += "\n  " + command.commandPath() + " [command]";
  if (!command.aliases().empty()) {
    text += "\n\nAliases:\n  " + command.name();
    for (const auto& alias : command.aliases()) text += ", " + alias;
  }
  if (listsSubcommands) {
    text += "\n\nAvailable Commands:";
    const std::size_t width = namePadding(command);
    for (const Command* sub : command.sortedCommands()) {
      // `help` is listed by name even when it does not count as available.
      if (sub->isAvailable() || sub->name() == "help")
        text += "\n  " + padRight(sub->name(), width) + " " + sub->shortText();
    }
  }
  const FlagSet local = command.localFlags();
  // Each section brings its own leading blank line and flagUsages() ends without a line break, so
  // a skipped section leaves no gap.
  if (local.hasVisible()) text += "\n\nFlags:\n" + flagUsages(local);
  const FlagSet inherited = command.inheritedFlags();
  if (inherited.hasVisible()) text += "\n\nGlobal Flags:\n" + flagUsages(inherited);
  if (listsSubcommands) {
    text += "\n\nUse \"" + command.commandPath() + " [command] --help\" for more information about a command.";
  }
  text += "\n";
  return text;
}

std::string helpText(const Command& command) {
  const std::string& about = command.longText().empty() ? command.shortText() : command.longText();
  std::string text;
  if (!about.empty()) {
    // Trimming first leaves exactly one blank line before the usage, however the description ends.
    text = text::trimRightSpace(about);
    text += "\n\n";
  }
  if (command.isRunnable() || !command.commands().empty()) text += usageText(command);
  return text;
}

}  // namespace kestrovan::cli
