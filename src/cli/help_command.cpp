/*
 * Provides the `help` command, which resolves its arguments from the root just as a command line
 * is resolved and prints the help of the command found. Its completion follows the same path to
 * offer that command's subcommands.
 */
#include <ostream>

#include "cli/command.h"
#include "cli/default_commands.h"
#include "cli/help.h"
#include "cli/resolve.h"
#include "text/quote.h"

namespace kestrovan::cli {
namespace {

void runHelp(Command& help, const Command::Args& args) {
  Command& root = help.root();
  // Only an unknown word at the root is an error; deeper down, words that name no subcommand are
  // ignored and the last command found is shown.
  const Resolution found = resolve(root, args);
  if (!found.error.ok()) {
    help.err() << "Unknown help topic " << text::quoteListBackquoted(args) << "\n" << usageText(root);
    return;
  }
  // The target is not being executed itself, so its help flag has to be added here to appear in
  // the text.
  found.command->addHelpFlag();
  found.command->out() << helpText(*found.command);
}

// Offers the subcommands of the command that the words typed so far name.
Completions completeHelpTopic(Command& help, const Command::Args& args, std::string_view toComplete) {
  Completions completions{{}, kDirectiveNoFileComp};
  const Resolution found = resolve(help.root(), args);
  if (!found.error.ok()) return completions;
  for (const Command* sub : found.command->sortedCommands()) {
    // An empty `toComplete` is a prefix of every name and so offers all available subcommands.
    if (sub->isAvailable() && sub->name().starts_with(toComplete)) {
      completions.candidates.push_back(sub->name() + "\t" + sub->shortText());
    }
  }
  return completions;
}

}  // namespace

void addHelpCommand(Command& root) {
  if (root.commands().empty()) return;
  auto help = std::make_unique<Command>("help [command]", "Help about any command");
  help->setLong("Help provides help for any command in the application.\nSimply type " + root.name() +
                " help [path to command] for full details.");
  help->setRun(runHelp);
  help->setArgsCompletion(completeHelpTopic);
  help->markAsHelpCommand();
  root.addCommand(std::move(help));
}

}  // namespace kestrovan::cli
