#include <ostream>

#include "cli/command.h"
#include "cli/default_commands.h"
#include "cli/flag_parse.h"
#include "cli/help.h"
#include "cli/resolve.h"

namespace kestrovan::cli {
namespace {

// How running the target ended: with help to print, or with an error or none.
struct TargetOutcome {
  Status error;
  bool showHelp = false;
};

TargetOutcome runTarget(Command& target, const Command::Args& words) {
  target.addHelpFlag();
  Command::Args positional = words;
  if (!target.disableFlagParsing()) {
    const FlagSet flags = target.allFlags();
    Result<Command::Args> parsed = parseFlags(flags, words);
    if (!parsed) return {parsed.error()};
    positional = std::move(*parsed);
    if (flags.lookup("help")->boolValue()) return {Status::success(), true};
  }
  if (!target.isRunnable()) return {Status::success(), true};
  for (const auto& initializer : target.root().initializers()) initializer();
  if (target.validator()) {
    if (Status invalid = target.validator()(target, positional); !invalid.ok()) return {invalid};
  }
  return {target.invokeRun(positional)};
}

// The request command takes part only in a command line that names it, so it never shows up in
// listings, suggestions or the resolution of any other line.
Resolution resolveWithRequestCommand(Command& root, const Command::Args& words) {
  const Command& request = root.addCommand(newCompleteRequestCommand());
  Resolution found = resolve(root, words);
  if (found.command == &request) return found;
  root.removeCommand(request);
  return resolve(root, words);
}

}  // namespace

Status Command::execute(const Args& words) {
  addHelpCommand(*this);
  addCompletionCommand(*this);
  const Resolution found = resolveWithRequestCommand(*this, words);
  if (!found.error.ok()) {
    err() << "Error: " << found.error.error().text() << "\n"
          << "Run '" << found.command->commandPath() << " --help' for usage.\n";
    return found.error;
  }
  Command& target = *found.command;
  target.setCalledAs(found.calledAs);
  const TargetOutcome outcome = runTarget(target, found.words);
  if (outcome.showHelp) {
    target.out() << helpText(target);
    return Status::success();
  }
  if (!outcome.error.ok()) {
    err() << "Error: " << outcome.error.error().text() << "\n";
    if (!target.silenceUsage() && !silenceUsage()) err() << usageText(target) << "\n";
  }
  return outcome.error;
}

}  // namespace kestrovan::cli
