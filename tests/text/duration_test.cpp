/*
 * Pins the parser and the formatter of Go-style durations against tables of texts and nanosecond
 * values. Accepted texts come first, then exact error texts, then the variant that refuses
 * negative values, then formatting. The last test feeds the formatter's output back to the parser,
 * so the two have to agree on units and precision.
 */
#include "text/duration.h"

#include <gtest/gtest.h>

#include <limits>

namespace kestrovan::text {
namespace {

using std::chrono::nanoseconds;
using namespace std::chrono_literals;

struct ParseCase {
  std::string text;
  nanoseconds value;
};

TEST(ParseDuration, ReadsGoSyntax) {
  // Units add up: "1h30m15s" is 3600 + 1800 + 15 = 5415 s. A bare zero needs no unit, and digits
  // may be missing on one side of the point. The two longest ns texts are the ends of the signed
  // 64-bit range.
  const std::vector<ParseCase> cases = {
      {"0", 0ns},
      {"-0", 0ns},
      {"0s", 0ns},
      {"300ms", 300ms},
      {"90s", 90s},
      {"2m", 2min},
      {"1h30m", 90min},
      {"1h30m15s", 5415s},
      {"1.5s", 1500ms},
      {".5s", 500ms},
      {"5.s", 5s},
      {"+2s", 2s},
      {"-1m", -1min},
      {"1us", 1us},
      {"1\xc2\xb5s", 1us},
      {"1\xce\xbcs", 1us},
      {"7ns", 7ns},
      {"1s1s", 2s},  // Go adds repeated units up
      {"0.000000001s", 1ns},
      {"9223372036854775807ns", nanoseconds::max()},
      {"-9223372036854775808ns", nanoseconds::min()},
      {"1.00000000000000000000000000001s", 1s},  // fraction digits beyond what fits are dropped
  };
  for (const ParseCase& c : cases) {
    const Result<nanoseconds> parsed = parseDuration(c.text);
    // Ends the test before a failed result is dereferenced; the message, and so error(), is
    // evaluated only on failure.
    ASSERT_TRUE(parsed.ok()) << c.text << ": " << parsed.error().text();
    EXPECT_EQ(*parsed, c.value) << c.text;
  }
}

struct ErrorCase {
  std::string text;
  std::string error;
};

TEST(ParseDuration, RefusesWithGoTexts) {
  // 2562048h is 9223372800 s, just past the 9223372036.85 s that 64 bits of nanoseconds hold, so
  // it is refused like the count one above the maximum.
  const std::vector<ErrorCase> cases = {
      {"", R"(time: invalid duration "")"},
      {"-", R"(time: invalid duration "-")"},
      {"abc", R"(time: invalid duration "abc")"},
      {"s", R"(time: invalid duration "s")"},
      {".s", R"(time: invalid duration ".s")"},
      {"1 s", R"(time: unknown unit " s" in duration "1 s")"},
      {"5", R"(time: missing unit in duration "5")"},
      {"1h5", R"(time: missing unit in duration "1h5")"},
      {"00", R"(time: missing unit in duration "00")"},
      {"1x", R"(time: unknown unit "x" in duration "1x")"},
      {"1S", R"(time: unknown unit "S" in duration "1S")"},
      {"1sec", R"(time: unknown unit "sec" in duration "1sec")"},
      {"9223372036854775808ns", R"(time: invalid duration "9223372036854775808ns")"},
      {"2562048h", R"(time: invalid duration "2562048h")"},
      {"99999999999999999999s", R"(time: invalid duration "99999999999999999999s")"},
      {"1\xffs", R"(time: unknown unit "\xffs" in duration "1\xffs")"},
  };
  for (const ErrorCase& c : cases) {
    const Result<nanoseconds> parsed = parseDuration(c.text);
    ASSERT_FALSE(parsed.ok()) << c.text;
    EXPECT_EQ(parsed.error().text(), c.error);
  }
}

TEST(ParseNonNegativeDuration, RefusesOnlyWhatIsBelowZero) {
  EXPECT_EQ(parseNonNegativeDuration("-0").value(), 0ns);
  EXPECT_EQ(parseNonNegativeDuration("1m").value(), 1min);
  const Result<nanoseconds> negative = parseNonNegativeDuration("-1ns");
  ASSERT_FALSE(negative.ok());
  EXPECT_EQ(negative.error().text(), "negative durations are not allowed");
  // Malformed text keeps the parser's own error, even though it starts with a minus.
  const Result<nanoseconds> malformed = parseNonNegativeDuration("-x");
  ASSERT_FALSE(malformed.ok());
  EXPECT_EQ(malformed.error().text(), R"(time: invalid duration "-x")");
}

TEST(FormatDuration, WritesGoForm) {
  // Units after the first one written stay even at zero, so 2min gives "2m0s". The minimum has no
  // positive counterpart in 64 bits, so a formatter cannot simply negate it.
  const std::vector<std::pair<nanoseconds, std::string>> cases = {
      {0ns, "0s"},
      {1ns, "1ns"},
      {999ns, "999ns"},
      {1us, "1\xc2\xb5s"},
      {1500ns, "1.5\xc2\xb5s"},
      {300ms, "300ms"},
      {1001us, "1.001ms"},
      {1s, "1s"},
      {1500ms, "1.5s"},
      {30s, "30s"},
      {90s, "1m30s"},
      {2min, "2m0s"},
      {90min, "1h30m0s"},
      {3600s + 1ns, "1h0m0.000000001s"},
      {-1500ms, "-1.5s"},
      {-5ns, "-5ns"},
      {nanoseconds::max(), "2562047h47m16.854775807s"},
      {nanoseconds::min(), "-2562047h47m16.854775808s"},
  };
  for (const auto& [value, text] : cases) EXPECT_EQ(formatDuration(value), text) << text;
}

TEST(FormatDuration, ReadsBackToTheSameValue) {
  for (nanoseconds value : std::vector<nanoseconds>{1ns, 1234567ns, 61s + 5ms, 25h, nanoseconds::max()}) {
    const Result<nanoseconds> parsed = parseDuration(formatDuration(value));
    ASSERT_TRUE(parsed.ok()) << formatDuration(value);
    EXPECT_EQ(*parsed, value);
  }
}

}  // namespace
}  // namespace kestrovan::text
