#pragma once
// Runs the built kestrovan-cli as a user runs it, for end-to-end tests and benchmarks.

#include <string>
#include <vector>

#include "process.h"

namespace kestrovan::testing {

/// The machine's proxy and trusted-root variables: unset for every run, so that it talks to the
/// loopback servers it is given, trusting what it is told, whatever the machine has set.
inline const std::vector<std::string> kNetworkVariables = {
    "HTTP_PROXY", "http_proxy", "HTTPS_PROXY", "https_proxy",    "ALL_PROXY",
    "all_proxy",  "NO_PROXY",   "no_proxy",    "CURL_CA_BUNDLE", "SSL_CERT_DIR"};

/// Path of the built kestrovan-cli binary; in a cross build, of a script that runs it under the
/// emulator, so that either way it is started as a program.
std::string cliPath();

/// The built program's own file, and the emulator a cross build runs it with ("" when it runs
/// natively): what a test copies into a root of its own.
std::string cliProgram();
std::string cliEmulator();

/// Runs the built kestrovan-cli with `args`.
ProcessResult runCli(const std::vector<std::string>& args, const ProcessOptions& options = {});

}  // namespace kestrovan::testing
