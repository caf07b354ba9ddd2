/*
 * Builds checks that run on a command's positional arguments and turn a wrong count into an error
 * Status.
 */
#include "cli/validators.h"

#include "text/quote.h"

namespace kestrovan::cli {

Command::Validator noArgs() {
  return [](const Command& command, const Command::Args& args) -> Status {
    if (args.empty()) return Status::success();
    return Error("unknown command " + text::quote(args[0]) + " for " + text::quote(command.commandPath()));
  };
}

Command::Validator minimumNArgs(std::size_t n) {
  // n is copied into the lambda, which outlives this call.
  return [n](const Command&, const Command::Args& args) -> Status {
    if (args.size() >= n) return Status::success();
    return Error("requires at least " + std::to_string(n) + " arg(s), only received " + std::to_string(args.size()));
  };
}

}  // namespace kestrovan::cli
