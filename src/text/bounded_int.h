#pragma once
// Whole numbers within bounds, as flags and environment variables give them.

#include <string_view>

#include "errors/result.h"

namespace kestrovan::text {

/// The inclusive bounds a setting's number must lie within.
struct IntRange {
  long min;
  long max;
};

/// A decimal whole number (optionally signed) within `range`; fails with Go's strconv texts for
/// text that is no number, and with "must be from MIN to MAX" for a number outside the bounds.
Result<long> parseBoundedInt(std::string_view text, IntRange range);

}  // namespace kestrovan::text
