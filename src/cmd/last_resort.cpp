#include "cmd/last_resort.h"

#include <exception>
#include <string>

namespace kestrovan::cmd {
namespace {

// The text ends its own line, since main writes a report's text as it is.
ExitStatus internalError(const std::string& what) {
  return ExitStatus::failure(Error("internal error: " + what + "\n"));
}

}  // namespace

ExitStatus runGuarded(const std::function<ExitStatus()>& command) {
  try {
    return command();
  } catch (const std::exception& e) {
    return internalError(e.what());
  } catch (...) {
    return internalError("unknown exception");
  }
}

}  // namespace kestrovan::cmd
