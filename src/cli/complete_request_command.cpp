/*
 * Builds the hidden command that a shell calls with a partial command line: candidates go to
 * out(), a readable directive to err().
 */
#include <ostream>

#include "cli/command.h"
#include "cli/completion.h"
#include "cli/default_commands.h"
#include "cli/validators.h"

namespace kestrovan::cli {

std::unique_ptr<Command> newCompleteRequestCommand() {
  auto request = std::make_unique<Command>(std::string(kCompleteRequestName) + " [command-line]",
                                           "Request shell completion choices for the specified command-line");
  request->setAliases({kCompleteRequestNoDescName});
  request->setHidden(true);
  request->setDisableFlagsInUseLine(true);
  // Words such as "--fl" must arrive as arguments, not be parsed as this command's flags.
  request->setDisableFlagParsing(true);
  request->setValidator(minimumNArgs(1));
  request->setRun([](Command& self, const Command::Args& args) {
    const Completions completions = completeCommandLine(self.root(), args);
    // Descriptions are dropped only when the command was called by its alias.
    self.out() << formatCompletions(completions, self.calledAs() != kCompleteRequestNoDescName) << std::flush;
    self.err() << "Completion ended with directive: " << directiveNames(completions.directive) << "\n";
  });
  return request;
}

}  // namespace kestrovan::cli
