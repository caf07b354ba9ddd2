#include <unistd.h>

#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "cmd/exit_status.h"
#include "cmd/last_resort.h"
#include "cmd/root.h"
#include "logging/logger.h"
#include "posix/descriptors.h"
#include "posix/standard_streams.h"
#include "posix/stop_signals.h"
#include "posix/write_all.h"
#include "product_version.h"

namespace {

// The one place that turns how the command line ended into a number: 0, 1, or for a run cut
// short by a stop signal 128 + the signal, as a shell reports a process that signal ended.
int exitCode(const kestrovan::cmd::ExitStatus& status) {
  if (status.ok()) return 0;
  if (const std::optional<int> signal = status.stopSignal()) return 128 + *signal;
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  // Before anything can open a file: a closed fd 1 must not be handed to it and receive log lines.
  kestrovan::posix::reopenClosedStandardStreams();
  kestrovan::logging::Get();  // builds the logger, and reads the local zone, once at start-up
  kestrovan::posix::watchStopSignals();
  kestrovan::posix::raiseDescriptorLimit();

  const std::vector<std::string> args(argv + 1, argv + argc);
  const kestrovan::cmd::ExitStatus status =
      kestrovan::cmd::runGuarded([&args] { return kestrovan::cmd::Execute(kestrovan::kVersion, args); });
  // Standard error may be a full pipe too: after a forced stop, what does not fit is dropped.
  if (!status.ok()) {
    std::cout.flush();
    (void)kestrovan::posix::writeAll(STDERR_FILENO, status.report().text(), "/dev/stderr");
  }
  return exitCode(status);
}
