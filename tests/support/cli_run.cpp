/*
 * Hands out the paths the build supplies as macros and puts the program's path before a test's
 * arguments, as runProcess expects.
 */
#include "cli_run.h"

namespace kestrovan::testing {

std::string cliPath() { return KESTROVAN_CLI_PATH; }

std::string cliProgram() { return KESTROVAN_CLI_PROGRAM; }

std::string cliEmulator() { return KESTROVAN_CLI_EMULATOR; }

ProcessResult runCli(const std::vector<std::string>& args, const ProcessOptions& options) {
  std::vector<std::string> argv{cliPath()};
  argv.insert(argv.end(), args.begin(), args.end());
  return runProcess(argv, options);
}

}  // namespace kestrovan::testing
