#include <iostream>
#include <string>
#include <vector>

#include "cmd/root.h"
#include "logging/logger.h"
#include "posix/descriptors.h"
#include "posix/standard_streams.h"
#include "posix/stop_signals.h"
#include "product_version.h"

int main(int argc, char** argv) {
  // Before anything can open a file: a closed fd 1 must not be handed to it and receive log lines.
  kestrovan::posix::reopenClosedStandardStreams();
  kestrovan::logging::Get();  // builds the logger, and reads the local zone, once at start-up
  kestrovan::posix::watchStopSignals();
  kestrovan::posix::raiseDescriptorLimit();

  const std::vector<std::string> args(argv + 1, argv + argc);
  if (const kestrovan::Status failed = kestrovan::cmd::Execute(kestrovan::kVersion, args); !failed.ok()) {
    std::cout.flush();
    std::cerr << failed.error().text();
    if (const std::optional<int> signal = kestrovan::posix::stopSignal())
      return kestrovan::posix::exitStatusFor(*signal);
    return 1;
  }
  return 0;
}
