/*
 * Converts between text such as "1h30m" and a signed count of nanoseconds. Parsing strips the
 * sign, then repeatedly takes a number, its optional fraction and a unit off the front of one
 * shrinking view, adding each product to an unsigned total; the sign is applied at the end.
 * Formatting works on the magnitude too and picks the unit from its size. Working unsigned lets
 * the most negative count, whose magnitude does not fit a signed 64-bit integer, pass both ways.
 */
#include "text/duration.h"

#include <array>
#include <cstdint>
#include <optional>
#include <tuple>
#include <utility>

#include "text/quote.h"

namespace kestrovan::text {
namespace {

using std::uint64_t;

// 2^63, the magnitude of the lowest signed 64-bit count; positive totals must stay at least one
// below it.
constexpr uint64_t kMaxMagnitude = uint64_t{1} << 63;

struct Unit {
  std::string_view name;
  uint64_t nanoseconds;
};

// Both spellings of micro: U+00B5 (micro sign) and U+03BC (Greek small mu).
constexpr std::array<Unit, 8> kUnits = {{{"ns", 1},
                                         {"us", 1'000},
                                         {"\xc2\xb5s", 1'000},
                                         {"\xce\xbcs", 1'000},
                                         {"ms", 1'000'000},
                                         {"s", 1'000'000'000},
                                         {"m", 60'000'000'000},
                                         {"h", 3'600'000'000'000}}};

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The leading digits of `text` as a number; nothing when they overflow.
std::optional<uint64_t> takeInteger(std::string_view& text) {
  uint64_t value = 0;
  while (!text.empty() && isDigit(text.front())) {
    // Tested before multiplying, so that value * 10 plus a digit cannot wrap around 64 bits.
    if (value > kMaxMagnitude / 10) return std::nullopt;
    value = value * 10 + static_cast<uint64_t>(text.front() - '0');
    if (value > kMaxMagnitude) return std::nullopt;
    text.remove_prefix(1);
  }
  return value;
}

// The leading digits of a fraction as value / scale; digits past what fits are read and dropped.
std::pair<uint64_t, double> takeFraction(std::string_view& text) {
  uint64_t value = 0;
  double scale = 1;
  bool overflowed = false;
  for (; !text.empty() && isDigit(text.front()); text.remove_prefix(1)) {
    // The digits still have to be consumed, or the caller would find them where it expects a unit.
    if (overflowed) continue;
    const uint64_t next = value * 10 + static_cast<uint64_t>(text.front() - '0');
    if (value > (kMaxMagnitude - 1) / 10 || next > kMaxMagnitude) {
      overflowed = true;
      continue;
    }
    value = next;
    scale *= 10;
  }
  return {value, scale};
}

// `digits` of `fraction` after a point, trailing zeros (and the point, if nothing is left) dropped.
std::string fractionText(uint64_t fraction, int digits) {
  // Filled from the right so that leading zeros survive: 50 with 3 digits becomes "050", then
  // ".05".
  std::string text(static_cast<std::size_t>(digits), '0');
  for (auto digit = text.rbegin(); digit != text.rend(); ++digit, fraction /= 10) {
    *digit = static_cast<char>('0' + fraction % 10);
  }
  while (!text.empty() && text.back() == '0') text.pop_back();
  return text.empty() ? text : "." + text;
}

}  // namespace

Result<std::chrono::nanoseconds> parseDuration(std::string_view text) {
  const Error invalid("time: invalid duration " + quote(text));
  std::string_view rest = text;
  bool negative = false;
  if (!rest.empty() && (rest.front() == '-' || rest.front() == '+')) {
    negative = rest.front() == '-';
    rest.remove_prefix(1);
  }
  // Zero is the one number accepted without a unit; the sign is already gone, so "-0" and "+0"
  // pass too.
  if (rest == "0") return std::chrono::nanoseconds(0);
  if (rest.empty()) return invalid;

  uint64_t total = 0;
  while (!rest.empty()) {
    if (rest.front() != '.' && !isDigit(rest.front())) return invalid;
    const std::size_t before = rest.size();
    const std::optional<uint64_t> whole = takeInteger(rest);
    if (!whole) return invalid;
    const bool hadWhole = rest.size() != before;
    uint64_t fraction = 0;
    double scale = 1;
    bool hadFraction = false;
    if (!rest.empty() && rest.front() == '.') {
      rest.remove_prefix(1);
      const std::size_t afterPoint = rest.size();
      std::tie(fraction, scale) = takeFraction(rest);
      hadFraction = rest.size() != afterPoint;
    }
    // A lone point, as in ".s", has digits on neither side; "1.s" and ".5s" are both accepted.
    if (!hadWhole && !hadFraction) return invalid;

    // A unit runs up to the next digit or point, so "1h30m" splits after the "h", while a space
    // becomes part of the name and fails the lookup.
    std::size_t unitLength = 0;
    while (unitLength < rest.size() && rest[unitLength] != '.' && !isDigit(rest[unitLength])) ++unitLength;
    if (unitLength == 0) return Error("time: missing unit in duration " + quote(text));
    const std::string_view unitName = rest.substr(0, unitLength);
    rest.remove_prefix(unitLength);
    const Unit* unit = nullptr;
    for (const Unit& candidate : kUnits) {
      if (candidate.name == unitName) unit = &candidate;
    }
    if (unit == nullptr) return Error("time: unknown unit " + quote(unitName) + " in duration " + quote(text));

    if (*whole > kMaxMagnitude / unit->nanoseconds) return invalid;
    uint64_t value = *whole * unit->nanoseconds;
    if (fraction > 0) {
      // For "1.5h" the fraction is 5 and the scale 10, so 5 * (3.6e12 / 10) adds 1.8e12 ns to the
      // 3.6e12 of the whole hour; the cast drops what is below a nanosecond.
      value += static_cast<uint64_t>(static_cast<double>(fraction) * (static_cast<double>(unit->nanoseconds) / scale));
      if (value > kMaxMagnitude) return invalid;
    }
    total += value;
    if (total > kMaxMagnitude) return invalid;
  }
  // Unsigned subtraction is defined even for a total of 2^63, which becomes the lowest count.
  if (negative) return std::chrono::nanoseconds(static_cast<std::int64_t>(0 - total));
  if (total > kMaxMagnitude - 1) return invalid;
  return std::chrono::nanoseconds(static_cast<std::int64_t>(total));
}

Result<std::chrono::nanoseconds> parseNonNegativeDuration(std::string_view text) {
  Result<std::chrono::nanoseconds> parsed = parseDuration(text);
  // "-0s" parses to a count of zero and so passes.
  if (parsed && parsed->count() < 0) return Error("negative durations are not allowed");
  return parsed;
}

std::string formatDuration(std::chrono::nanoseconds duration) {
  const std::int64_t count = duration.count();
  // Unsigned, so that the most negative duration has a magnitude too.
  const uint64_t magnitude = count < 0 ? 0 - static_cast<uint64_t>(count) : static_cast<uint64_t>(count);
  std::string text = count < 0 ? "-" : "";
  if (magnitude == 0) return "0s";
  if (magnitude < 1'000) return text + std::to_string(magnitude) + "ns";
  if (magnitude < 1'000'000) {
    return text + std::to_string(magnitude / 1'000) + fractionText(magnitude % 1'000, 3) + "\xc2\xb5s";
  }
  if (magnitude < 1'000'000'000) {
    return text + std::to_string(magnitude / 1'000'000) + fractionText(magnitude % 1'000'000, 6) + "ms";
  }
  const uint64_t seconds = magnitude / 1'000'000'000;
  const uint64_t hours = seconds / 3600;
  const uint64_t minutes = seconds / 60 % 60;
  if (hours > 0) text += std::to_string(hours) + "h";
  // Zero minutes are still written once hours are shown: 3600 seconds read "1h0m0s".
  if (hours > 0 || minutes > 0) text += std::to_string(minutes) + "m";
  return text + std::to_string(seconds % 60) + fractionText(magnitude % 1'000'000'000, 9) + "s";
}

}  // namespace kestrovan::text
