#include "logging/verbose.h"

#include <unistd.h>

#include <atomic>
#include <string>

#include "posix/write_all.h"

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
  (void)posix::writeAll(STDERR_FILENO, whole, "/dev/stderr");
}

}  // namespace kestrovan::logging
