#pragma once
// Runs the built kestrovan-cli as a user runs it, for end-to-end tests and benchmarks.

#include <string>
#include <vector>

#include "process.h"

namespace kestrovan::testing {

/// Path of the built kestrovan-cli binary.
std::string cliPath();

/// Runs the built kestrovan-cli with `args`.
ProcessResult runCli(const std::vector<std::string>& args, const ProcessOptions& options = {});

}  // namespace kestrovan::testing
