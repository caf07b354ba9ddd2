/*
 * Checks the two number formats of nested objects by appending each value to an empty string with
 * appendPlainNumber and appendStandardNumber. Both write the fewest digits that identify the
 * double; they differ in when they use an exponent.
 */
#include "logging/json_number.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

namespace kestrovan::logging {
namespace {

struct NumberCase {
  double value;
  std::string plain;     // top level of a nested object
  std::string standard;  // below the top level
};

class JsonNumberTest : public ::testing::TestWithParam<NumberCase> {};

TEST_P(JsonNumberTest, FormatsShortestDigits) {
  const NumberCase& c = GetParam();
  std::string plain;
  appendPlainNumber(plain, c.value);
  EXPECT_EQ(plain, c.plain);
  std::string standard;
  appendStandardNumber(standard, c.value);
  EXPECT_EQ(standard, c.standard);
}

// The plain form writes out every zero, so the largest double takes 17 digits and 292 zeros. The
// standard form switches to an exponent at 1e21 and below 1e-6, which is why 1e20, 1e21, 1e-6 and
// 1e-7 are all listed. 12345678901234567890 needs only 17 digits to identify its double, and zeros
// fill the rest. JSON has no literal for infinity or NaN, so those become quoted strings.
INSTANTIATE_TEST_SUITE_P(
    Numbers, JsonNumberTest,
    ::testing::Values(
        NumberCase{0.0, "0", "0"},
        // A Go encoder writes negative zero with its sign; so do we.
        NumberCase{-0.0, "-0", "-0"}, NumberCase{404, "404", "404"}, NumberCase{1.0, "1", "1"},
        NumberCase{0.5, "0.5", "0.5"}, NumberCase{-2.25, "-2.25", "-2.25"}, NumberCase{123.456, "123.456", "123.456"},
        NumberCase{0.1 + 0.2, "0.30000000000000004", "0.30000000000000004"},
        NumberCase{12345678901234567890.0, "12345678901234567000", "12345678901234567000"},
        NumberCase{1e20, "100000000000000000000", "100000000000000000000"},
        NumberCase{1e21, "1000000000000000000000", "1e+21"}, NumberCase{-1e21, "-1000000000000000000000", "-1e+21"},
        NumberCase{1.23456789e23, "123456789000000000000000", "1.23456789e+23"},
        NumberCase{1e-6, "0.000001", "0.000001"}, NumberCase{1e-7, "0.0000001", "1e-7"},
        NumberCase{1.5e-7, "0.00000015", "1.5e-7"}, NumberCase{-1e-10, "-0.0000000001", "-1e-10"},
        NumberCase{std::numeric_limits<double>::max(), "17976931348623157" + std::string(292, '0'),
                   "1.7976931348623157e+308"},
        NumberCase{std::numeric_limits<double>::denorm_min(), "0." + std::string(323, '0') + "5", "5e-324"},
        NumberCase{std::numeric_limits<double>::infinity(), "\"+Inf\"", "\"+Inf\""},
        NumberCase{std::numeric_limits<double>::quiet_NaN(), "\"NaN\"", "\"NaN\""}));

}  // namespace
}  // namespace kestrovan::logging
