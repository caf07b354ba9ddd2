/*
 * Parses a setting's number with from_chars, then holds it to the caller's bounds. Syntax is
 * judged before size and the bounds come last, so each kind of failure gets its own text.
 */
#include "text/bounded_int.h"

#include <charconv>
#include <string>

#include "text/quote.h"

namespace kestrovan::text {
namespace {

// Go's strconv.ParseInt error for `text`: "invalid syntax" or "value out of range".
Error parseIntError(std::string_view text, std::string_view reason) {
  std::string error = "strconv.ParseInt: parsing ";
  error += quote(text);
  error += ": ";
  error += reason;
  return Error(error);
}

}  // namespace

Result<long> parseBoundedInt(std::string_view text, IntRange range) {
  // from_chars takes no leading "+", which Go's ParseInt does.
  std::string_view digits = text;
  if (digits.starts_with('+')) digits.remove_prefix(1);
  long value = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  // Dropping the plus must not let a second sign through: "+-5" leaves "-5", which from_chars
  // accepts, so the signs of both views are compared. An `end` before the last character means
  // trailing text, as in "12x".
  if (digits.empty() || digits.starts_with('-') != text.starts_with('-') || ec == std::errc::invalid_argument ||
      end != digits.data() + digits.size()) {
    return parseIntError(text, "invalid syntax");
  }
  if (ec == std::errc::result_out_of_range) return parseIntError(text, "value out of range");
  if (value < range.min || value > range.max) {
    std::string error = "must be from ";
    error += std::to_string(range.min);
    error += " to ";
    error += std::to_string(range.max);
    return Error(error);
  }
  return value;
}

}  // namespace kestrovan::text
