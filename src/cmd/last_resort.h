#pragma once
// The last resort around a command: an exception that escapes it is reported, not left to
// std::terminate, which would abort with a core and a text of the C++ runtime's.

#include <functional>

#include "cmd/exit_status.h"

namespace kestrovan::cmd {

/// Runs `command` and gives back how it ended; an exception that escapes it ends in a failure
/// reporting "internal error: WHAT". Lines already written stand: nothing is taken back.
ExitStatus runGuarded(const std::function<ExitStatus()>& command);

}  // namespace kestrovan::cmd
