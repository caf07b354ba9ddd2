#include "logging/local_time.h"

#include <cstdlib>

namespace kestrovan::logging {
namespace {

// Writes `value` as exactly `width` decimal digits at `at` and returns the end.
char* putDigits(char* at, long value, int width) {
  for (int i = width - 1; i >= 0; --i) {
    at[i] = static_cast<char>('0' + value % 10);
    value /= 10;
  }
  return at + width;
}

}  // namespace

void appendRfc3339LocalTime(std::string& out, std::time_t when) {
  std::tm local{};
  localtime_r(&when, &local);
  char text[32];
  char* at = text;
  at = putDigits(at, local.tm_year + 1900L, 4);
  *at++ = '-';
  at = putDigits(at, local.tm_mon + 1, 2);
  *at++ = '-';
  at = putDigits(at, local.tm_mday, 2);
  *at++ = 'T';
  at = putDigits(at, local.tm_hour, 2);
  *at++ = ':';
  at = putDigits(at, local.tm_min, 2);
  *at++ = ':';
  at = putDigits(at, local.tm_sec, 2);
  if (local.tm_gmtoff == 0) {
    *at++ = 'Z';
  } else {
    // Whole minutes, truncated toward zero: a historical offset of -00:00:30 reads "+00:00".
    const long minutes = local.tm_gmtoff / 60;
    *at++ = minutes < 0 ? '-' : '+';
    at = putDigits(at, std::labs(minutes) / 60, 2);
    *at++ = ':';
    at = putDigits(at, std::labs(minutes) % 60, 2);
  }
  out.append(text, at);
}

}  // namespace kestrovan::logging
