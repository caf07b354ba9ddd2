#pragma once
// Durations written the way Go's time package reads and writes them ("300ms", "1h30m"), so
// that flags, environment variables and error texts agree with the tools users know.

#include <chrono>
#include <string>
#include <string_view>

#include "errors/result.h"

namespace kestrovan::text {

/// A signed sequence of decimal numbers, each with an optional fraction and a unit
/// (ns, us, µs, ms, s, m, h), or a lone "0"; fails with Go's texts, such as
/// `time: missing unit in duration "5"`.
Result<std::chrono::nanoseconds> parseDuration(std::string_view text);

/// As parseDuration, and a negative duration fails with "negative durations are not allowed":
/// for limits and waits, where less than nothing has no meaning.
Result<std::chrono::nanoseconds> parseNonNegativeDuration(std::string_view text);

/// The shortest form Go prints: "0s", "300ms", "1.5s", "1h30m0s".
std::string formatDuration(std::chrono::nanoseconds duration);

}  // namespace kestrovan::text
