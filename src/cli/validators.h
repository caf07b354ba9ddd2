#pragma once
// Positional-argument validators.

#include "cli/command.h"

namespace kestrovan::cli {

/// Accepts no positional argument: "unknown command %q for %q".
Command::Validator noArgs();

/// Accepts at least `n`: "requires at least %d arg(s), only received %d".
Command::Validator minimumNArgs(std::size_t n);

}  // namespace kestrovan::cli
