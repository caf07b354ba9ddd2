// Sends three events through the process-wide logger, as the tool does, and exits 0.
#include "errors/error.h"
#include "logging/logger.h"
#include "posix/standard_streams.h"

int main() {
  kestrovan::posix::reopenClosedStandardStreams();
  const kestrovan::Error failure("open fonts/a.ttf: permission denied");
  for (int i = 0; i < 3; ++i) {
    kestrovan::logging::Get().err(failure).str("filepath", "fonts/a.ttf").send("Error occurred while opening file");
  }
  return 0;
}
