#pragma once
// Plain-text descriptions of what a run does, for --verbose: on standard error, so that the
// JSON lines on standard output stay byte for byte the same with or without them.

#include <string_view>

namespace kestrovan::logging {

/// Turns the descriptions on for the rest of the process.
void enableVerbose();

/// Whether they are on.
bool verbose();

/// Writes `line` and a line break to standard error, in one write, when they are on.
void describe(std::string_view line);

}  // namespace kestrovan::logging
