#pragma once
// How a fuzz target reports a broken property: a message on stderr and abort(), which
// libFuzzer records as a crash together with the input that caused it.

#include <string_view>

namespace kestrovan::fuzz {

/// Reports `what` (and the offending text, `detail`) and aborts.
[[noreturn]] void fail(std::string_view what, std::string_view detail = {});

/// Aborts through fail() unless `holds`.
inline void require(bool holds, std::string_view what, std::string_view detail = {}) {
  if (!holds) fail(what, detail);
}

}  // namespace kestrovan::fuzz
