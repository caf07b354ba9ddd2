#include "logging/local_time.h"

#include <charconv>
#include <cstdlib>

namespace kestrovan::logging {
namespace {

void appendPadded(std::string& out, long value, int width) {
  char digits[24];
  const auto result = std::to_chars(digits, digits + sizeof digits, value);
  const auto length = static_cast<int>(result.ptr - digits);
  if (length < width) out.append(static_cast<std::size_t>(width - length), '0');
  out.append(digits, result.ptr);
}

}  // namespace

void appendRfc3339LocalTime(std::string& out, std::time_t when) {
  std::tm local{};
  localtime_r(&when, &local);
  appendPadded(out, local.tm_year + 1900L, 4);
  out += '-';
  appendPadded(out, local.tm_mon + 1L, 2);
  out += '-';
  appendPadded(out, local.tm_mday, 2);
  out += 'T';
  appendPadded(out, local.tm_hour, 2);
  out += ':';
  appendPadded(out, local.tm_min, 2);
  out += ':';
  appendPadded(out, local.tm_sec, 2);
  if (local.tm_gmtoff == 0) {
    out += 'Z';
    return;
  }
  // Whole minutes, truncated toward zero: a historical offset of -00:00:30 reads "+00:00".
  const long minutes = local.tm_gmtoff / 60;
  out += minutes < 0 ? '-' : '+';
  appendPadded(out, std::labs(minutes) / 60, 2);
  out += ':';
  appendPadded(out, std::labs(minutes) % 60, 2);
}

}  // namespace kestrovan::logging
