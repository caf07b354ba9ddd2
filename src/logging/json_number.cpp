/*
 * Turns doubles into JSON text for log lines in two steps: shortestDigits splits a value into
 * sign, digits and decimal exponent, then appendPlain or appendExponent lays those parts out. The
 * two public functions differ in whether exponent form may be chosen. Both divert NaN and
 * infinities first, because the splitting step needs a finite value.
 */
#include "logging/json_number.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string_view>

namespace kestrovan::logging {
namespace {

// The shortest round-trip digits of a finite double: |value| = d1.d2d3... * 10^exponent.
struct ShortestDigits {
  bool negative = false;
  char digits[24] = {};
  std::size_t count = 0;
  int exponent = 0;
};

ShortestDigits shortestDigits(double value) {
  // Scientific to_chars gives the shortest digits; fixed would give the exact value of
  // large integers (12345678901234567168 instead of 12345678901234567000).
  char text[40];
  const auto result = std::to_chars(text, text + sizeof text, value, std::chars_format::scientific);
  const std::string_view s(text, static_cast<std::size_t>(result.ptr - text));
  ShortestDigits d;
  std::size_t i = 0;
  if (s[i] == '-') {
    d.negative = true;
    ++i;
  }
  // Scientific output has an 'e' for every finite value, so the loop needs no length check;
  // 1.2345e+02 leaves the digits 12345.
  for (; s[i] != 'e'; ++i) {
    if (s[i] != '.') d.digits[d.count++] = s[i];
  }
  // from_chars rejects a leading '+', so that sign is skipped, while a '-' is left for it to read.
  std::from_chars(s.data() + i + 1 + (s[i + 1] == '+' ? 1 : 0), s.data() + s.size(), d.exponent);
  return d;
}

void appendPlain(std::string& out, const ShortestDigits& d) {
  if (d.negative) out += '-';
  const std::string_view digits(d.digits, d.count);
  const int count = static_cast<int>(d.count);
  // 1.5e-7 has exponent -7, so six zeros follow the point before 15: 0.00000015.
  if (d.exponent < 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-d.exponent - 1), '0');
    out.append(digits);
  } else if (d.exponent >= count - 1) {
    // 1.2e3 has two digits and exponent 3, so two zeros are added: 1200.
    out.append(digits);
    out.append(static_cast<std::size_t>(d.exponent - (count - 1)), '0');
  } else {
    const auto point = static_cast<std::size_t>(d.exponent + 1);
    out.append(digits.substr(0, point));
    out += '.';
    out.append(digits.substr(point));
  }
}

void appendExponent(std::string& out, const ShortestDigits& d) {
  if (d.negative) out += '-';
  out += d.digits[0];
  if (d.count > 1) {
    out += '.';
    out.append(d.digits + 1, d.count - 1);
  }
  out += 'e';
  out += d.exponent < 0 ? '-' : '+';
  char exponent[8];
  const auto result = std::to_chars(exponent, exponent + sizeof exponent, std::abs(d.exponent));
  out.append(exponent, result.ptr);
}

// JSON has no NaN or infinity; a decoder that yields one still gets a valid line.
bool appendNonFinite(std::string& out, double value) {
  if (std::isnan(value)) {
    out += "\"NaN\"";
  } else if (std::isinf(value)) {
    out += value > 0 ? "\"+Inf\"" : "\"-Inf\"";
  } else {
    return false;
  }
  return true;
}

}  // namespace

void appendPlainNumber(std::string& out, double value) {
  if (appendNonFinite(out, value)) return;
  appendPlain(out, shortestDigits(value));
}

void appendStandardNumber(std::string& out, double value) {
  if (appendNonFinite(out, value)) return;
  const double magnitude = std::fabs(value);
  const ShortestDigits d = shortestDigits(value);
  // Zero lies below the lower bound, so it needs its own test to stay plain; negative zero keeps
  // its sign and gives -0.
  if (magnitude == 0 || (magnitude >= 1e-6 && magnitude < 1e21)) {
    appendPlain(out, d);
  } else {
    appendExponent(out, d);
  }
}

}  // namespace kestrovan::logging
