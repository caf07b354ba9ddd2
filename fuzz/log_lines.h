#pragma once
// The shape every log line must have, checked with an independent JSON parser.

#include <string_view>

namespace kestrovan::fuzz {

/// Checks that `output` is a sequence of log lines: each holds exactly one LF, at its end, and
/// parses (nlohmann-json) as one JSON object that starts with "level" and ends with "time" and
/// "message". Returns how many lines there were; aborts through fail() otherwise.
std::size_t requireLogLines(std::string_view output);

}  // namespace kestrovan::fuzz
