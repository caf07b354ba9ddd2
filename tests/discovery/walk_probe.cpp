// Runs one walk over its arguments and prints the outcome after whatever the walk logged,
// so tests can run a walk as another user, or in a process that has had a stop signal
// (`--stop-signal-first`: SIGINT sent to itself, taken as the tool takes it, before the walk).

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "discovery/walk.h"
#include "posix/stop_signals.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (!args.empty() && args.front() == "--stop-signal-first") {
    args.erase(args.begin());
    kestrovan::posix::watchStopSignals();
    if (kill(getpid(), SIGINT) != 0) return 1;
    // Between the watcher's taking it and noting it, the signal may be neither pending nor seen.
    for (int tries = 0; tries < 1000 && !kestrovan::posix::stopSignal(); ++tries) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (!kestrovan::posix::stopSignal()) {
      std::cout << "no stop signal\n";
      return 1;
    }
  }
  const kestrovan::Result<kestrovan::discovery::FoundFonts> result = kestrovan::discovery::collectFilePaths(args);
  if (!result) {
    std::cout << "error: " << result.error().text() << "\n";
    return 0;
  }
  for (const std::string& path : result->filePaths) std::cout << "kept: " << path << "\n";
  if (result->unreadableFiles > 0) std::cout << "unreadable: " << result->unreadableFiles << "\n";
  if (result->stopped) std::cout << "stopped\n";
  return 0;
}
