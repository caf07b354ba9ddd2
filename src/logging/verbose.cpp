#include "logging/verbose.h"

#include <unistd.h>

#include <atomic>
#include <string>

#include "logging/status_line.h"

namespace kestrovan::logging {
namespace {

std::atomic<bool> enabled{false};

}  // namespace

void enableVerbose() { enabled.store(true); }

bool verbose() { return enabled.load(); }

void describe(std::string_view line) {
  if (!verbose()) return;
  std::string whole(line);
  whole.push_back('\n');
  // A description that cannot be written is dropped: it must never change how the run ends.
  writeLine(STDERR_FILENO, whole);
}

}  // namespace kestrovan::logging
