/*
 * Builds the command that prints the version, capturing the string by value so that the run
 * handler does not depend on the caller's reference after newVersionCmd returns.
 */
#include "cmd/version.h"

#include <ostream>

#include "cli/completion.h"
#include "cli/validators.h"

namespace kestrovan::cmd {

std::unique_ptr<cli::Command> newVersionCmd(const std::string& version) {
  auto command = std::make_unique<cli::Command>("version", "kestrovan-cli version");
  command->setValidator(cli::noArgs());
  command->setSilenceUsage(true);
  command->setArgsCompletion(cli::noFileCompletions);
  command->setRun(
      [version](cli::Command& self, const cli::Command::Args&) { self.out() << "kestrovan-cli: " << version << "\n"; });
  return command;
}

}  // namespace kestrovan::cmd
