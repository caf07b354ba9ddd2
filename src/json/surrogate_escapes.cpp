#include "json/surrogate_escapes.h"

#include <charconv>
#include <optional>

namespace kestrovan::json {
namespace {

// The code unit of a "\uXXXX" escape at `at`, if one stands there.
std::optional<unsigned> escapedUnit(std::string_view json, std::size_t at) {
  if (json.size() - at < 6 || json[at] != '\\' || json[at + 1] != 'u') return std::nullopt;
  unsigned unit = 0;
  const char* digits = json.data() + at + 2;
  const auto [end, error] = std::from_chars(digits, digits + 4, unit, 16);
  if (error != std::errc() || end != digits + 4) return std::nullopt;
  return unit;
}

bool isHigh(unsigned unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool isLow(unsigned unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

}  // namespace

std::vector<std::size_t> loneSurrogateEscapes(std::string_view json) {
  std::vector<std::size_t> lone;
  // A backslash always begins a two-byte escape or a \uXXXX one, so stepping over escapes
  // whole never takes an escaped backslash ("\\ud800") for the start of an escape.
  for (std::size_t at = json.find('\\'); at != std::string_view::npos; at = json.find('\\', at)) {
    const std::optional<unsigned> unit = escapedUnit(json, at);
    if (!unit) {
      at += 2;
      continue;
    }
    if (isHigh(*unit)) {
      const std::optional<unsigned> next = escapedUnit(json, at + 6);
      if (next && isLow(*next)) {
        at += 12;
        continue;
      }
      lone.push_back(at);
    } else if (isLow(*unit)) {
      lone.push_back(at);
    }
    at += 6;
  }
  return lone;
}

}  // namespace kestrovan::json
