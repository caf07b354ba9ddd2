/*
 * Checks appendJsonString under its two rules, kTopLevel and kNested. Every case gives one input
 * and the text expected under each rule, and the test adds the surrounding quotes that the
 * function writes itself. The rules part ways over DEL, the HTML characters and the two Unicode
 * line separators; invalid UTF-8 is treated alike by both.
 */
#include "logging/json_string.h"

#include <gtest/gtest.h>

#include <string>

namespace kestrovan::logging {
namespace {

// The name becomes the suffix of the test's name, so it must be unique and made of letters and
// digits.
struct StringCase {
  std::string name;
  std::string input;
  std::string topLevel;  // expected between the quotes
  std::string nested;
};

std::string encode(const std::string& input, StringRule rule) {
  std::string out;
  appendJsonString(out, input, rule);
  return out;
}

// This is the six-character escape, not the three bytes of U+FFFD. A replacement character already
// present in the input stays as its raw bytes, so the two can be told apart in the output.
const std::string kBad = "\\ufffd";

class JsonStringTest : public ::testing::TestWithParam<StringCase> {};

TEST_P(JsonStringTest, EncodesByRule) {
  const StringCase& c = GetParam();
  EXPECT_EQ(encode(c.input, StringRule::kTopLevel), "\"" + c.topLevel + "\"");
  EXPECT_EQ(encode(c.input, StringRule::kNested), "\"" + c.nested + "\"");
}

// Invalid input costs one escape per byte, not per sequence: the surrogate ED A0 80 gives three
// and the truncated E2 82 gives two. Decoding resumes at the next byte, so an "A" or a valid C3 A9
// after a bad byte survives. OtherControls passes its length because the leading NUL would
// otherwise end the string, and TruncatedBeforeAscii splits its literal because "A" would be read
// as another hex digit of the escape.
INSTANTIATE_TEST_SUITE_P(
    Rules, JsonStringTest,
    ::testing::Values(
        StringCase{"Empty", "", "", ""}, StringCase{"PrintableAscii", "fonts/a b~!", "fonts/a b~!", "fonts/a b~!"},
        StringCase{"Quote", "say \"hi\"", "say \\\"hi\\\"", "say \\\"hi\\\""},
        StringCase{"Backslash", "a\\b", "a\\\\b", "a\\\\b"},
        StringCase{"ShortEscapes", "\b\t\n\f\r", "\\b\\t\\n\\f\\r", "\\b\\t\\n\\f\\r"},
        StringCase{"OtherControls", std::string("\x00\x01\x1b\x1f", 4), "\\u0000\\u0001\\u001b\\u001f",
                   "\\u0000\\u0001\\u001b\\u001f"},
        StringCase{"Delete", "\x7f", "\\u007f", "\x7f"},
        StringCase{"HtmlCharacters", "<a&b>", "<a&b>", "\\u003ca\\u0026b\\u003e"},
        StringCase{"TwoByteUtf8", "caf\xC3\xA9", "caf\xC3\xA9", "caf\xC3\xA9"},
        StringCase{"ThreeByteUtf8", "\xE2\x82\xAC", "\xE2\x82\xAC", "\xE2\x82\xAC"},
        StringCase{"FourByteUtf8", "\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
        StringCase{"HighestCodePoint", "\xF4\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF"},
        StringCase{"ReplacementCharacterItself", "\xEF\xBF\xBD", "\xEF\xBF\xBD", "\xEF\xBF\xBD"},
        StringCase{"LineSeparator", "a\xE2\x80\xA8z", "a\xE2\x80\xA8z", "a\\u2028z"},
        StringCase{"ParagraphSeparator", "\xE2\x80\xA9", "\xE2\x80\xA9", "\\u2029"},
        StringCase{"LoneFF", "a\xFFz", "a" + kBad + "z", "a" + kBad + "z"},
        StringCase{"LoneContinuation", "\x80", kBad, kBad},
        StringCase{"NeverALeadByte", "\xF5\x80\x80\x80", kBad + kBad + kBad + kBad, kBad + kBad + kBad + kBad},
        StringCase{"TruncatedAtEnd", "x\xE2\x82", "x" + kBad + kBad, "x" + kBad + kBad},
        StringCase{"TruncatedBeforeAscii",
                   "\xE2\x82"
                   "A",
                   kBad + kBad + "A", kBad + kBad + "A"},
        StringCase{"LeadByteAtEnd", "\xC3", kBad, kBad},
        StringCase{"OverlongTwoBytes", "\xC0\xAF", kBad + kBad, kBad + kBad},
        StringCase{"OverlongThreeBytes", "\xE0\x80\xAF", kBad + kBad + kBad, kBad + kBad + kBad},
        StringCase{"OverlongFourBytes", "\xF0\x8F\xBF\xBF", kBad + kBad + kBad + kBad, kBad + kBad + kBad + kBad},
        StringCase{"Surrogate", "\xED\xA0\x80", kBad + kBad + kBad, kBad + kBad + kBad},
        StringCase{"LastBeforeSurrogates", "\xED\x9F\xBF", "\xED\x9F\xBF", "\xED\x9F\xBF"},
        StringCase{"AboveUnicode", "\xF4\x90\x80\x80", kBad + kBad + kBad + kBad, kBad + kBad + kBad + kBad},
        StringCase{"BadByteThenValidSequence", "\xFF\xC3\xA9", kBad + "\xC3\xA9", kBad + "\xC3\xA9"},
        StringCase{"MixedMessage", "q\" b\\ t\t n\n e\x1b d\x7f \xC3\xA9 \xE2\x80\xA8 \xFF",
                   "q\\\" b\\\\ t\\t n\\n e\\u001b d\\u007f \xC3\xA9 \xE2\x80\xA8 " + kBad,
                   "q\\\" b\\\\ t\\t n\\n e\\u001b d\x7f \xC3\xA9 \\u2028 " + kBad}),
    [](const ::testing::TestParamInfo<StringCase>& param) { return param.param.name; });

}  // namespace
}  // namespace kestrovan::logging
