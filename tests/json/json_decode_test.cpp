/*
 * Checks how decodeJsonObject turns an answer's text into a JsonObject or an error whose text is
 * fixed here. Each test passes a literal or built body, asserts ok() before touching the value or
 * the error, then compares the whole result. Bad bodies go through a parameterized suite, while
 * long strings and deep nesting get bodies built in code, since their sizes follow
 * kLongStringBytes and kMaxAnswerDepth.
 */
#include "json/json_decode.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "json/long_strings.h"

namespace kestrovan::json {
namespace {

using json::JsonArray;
using json::JsonObject;
using json::JsonValue;

TEST(DecodeJsonObjectTest, DecodesObjectsWithNumbersAsDoublesAndLastDuplicateWinning) {
  auto decoded =
      decodeJsonObject(R"( {"b": [1, 2.5, true, null], "a": {"x": "y"}, "n": 12345678901234567890, "a": -3} )");
  ASSERT_TRUE(decoded.ok()) << decoded.error().text();
  // The second "a" replaces the first although the kinds differ, an object giving way to -3. The
  // value of "n" is above the signed 64-bit range, so it is compared as the nearest double.
  const JsonObject expected{{"a", -3.0}, {"b", JsonArray{1.0, 2.5, true, nullptr}}, {"n", 12345678901234567890.0}};
  EXPECT_EQ(*decoded, expected);
}

TEST(DecodeJsonObjectTest, NullIsAnEmptyObject) {
  auto decoded = decodeJsonObject("null");
  ASSERT_TRUE(decoded.ok());
  EXPECT_TRUE(decoded->empty());
}

TEST(DecodeJsonObjectTest, InvalidUtf8InsideStringsBecomesReplacementCharacters) {
  // Each undecodable byte gives its own U+FFFD: one for FF, then two for E2 82, a three-byte
  // sequence cut short by the closing quote.
  auto decoded = decodeJsonObject("{\"cached_asset_url\":\"a\xff\xe2\x82\"}");
  ASSERT_TRUE(decoded.ok()) << decoded.error().text();
  EXPECT_EQ(decoded->at("cached_asset_url"), JsonValue("a\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"));
}

struct FailureCase {
  std::string body;
  std::string error;
};

class DecodeFailureTest : public ::testing::TestWithParam<FailureCase> {};

TEST_P(DecodeFailureTest, ReportsWhyTheBodyIsNotAnObject) {
  auto decoded = decodeJsonObject(GetParam().body);
  ASSERT_FALSE(decoded.ok());
  EXPECT_EQ(decoded.error().text(), GetParam().error);
}

// Text that stops too early gives the same error whether it is empty, blank or cut inside a
// literal, so "tru" is not called a bad word. Complete values of another kind are named by their
// kind. 1e400 is valid JSON grammar but lies above the largest double, about 1.8e308.
INSTANTIATE_TEST_SUITE_P(Bodies, DecodeFailureTest,
                         ::testing::Values(FailureCase{"", "unexpected end of JSON input"},
                                           FailureCase{"  \n", "unexpected end of JSON input"},
                                           FailureCase{"{\"a\":", "unexpected end of JSON input"},
                                           FailureCase{"{\"a\":tru", "unexpected end of JSON input"},
                                           FailureCase{"[1,2]", "cannot unmarshal array into an object"},
                                           FailureCase{"\"text\"", "cannot unmarshal string into an object"},
                                           FailureCase{"42", "cannot unmarshal number into an object"},
                                           FailureCase{"true", "cannot unmarshal bool into an object"},
                                           FailureCase{"{\"a\":1e400}", "number overflow parsing '1e400'"}));

// The text after the position is the JSON library's own wording, which an update may change.
TEST(DecodeJsonObjectTest, TrailingDataIsASyntaxErrorAtItsPosition) {
  auto decoded = decodeJsonObject("{} x");
  ASSERT_FALSE(decoded.ok());
  EXPECT_TRUE(decoded.error().text().starts_with("parse error at line 1, column 4: syntax error"))
      << decoded.error().text();
  // The library puts a bracketed exception tag in front of its messages; the error text must not
  // carry it.
  EXPECT_EQ(decoded.error().text().find("[json.exception"), std::string::npos);
}

// Long strings are taken from the answer itself rather than through the parser: names and
// values, escaped or not, read exactly as short ones would, and failures are described where
// the answer itself has them.
TEST(DecodeJsonObjectTest, LongStringsReadAsShortOnesWould) {
  const std::string x(kLongStringBytes, 'x');
  const std::string y = std::string(kLongStringBytes, 'y') + "\xC3\xA9";
  const std::string quoted = "\"" + x + "\"";
  // The name x, the array element y and both values of "d" are long without escapes, while "e"
  // ends in an escaped quote and newline. The repeated "d" must still keep its last value, y.
  auto decoded = decodeJsonObject("{" + quoted + ":[\"" + y + "\",\"s\"],\"e\":\"" + x + "\\\"\\n\",\"d\":" + quoted +
                                  ",\"d\":\"" + y + "\"}");
  ASSERT_TRUE(decoded.ok()) << decoded.error().text();
  const JsonObject expected{{x, JsonArray{y, "s"}}, {"e", x + "\"\n"}, {"d", y}};
  EXPECT_EQ(*decoded, expected);

  // Columns count bytes from 1. In the first body the long value fills columns 6 to x.size() + 7,
  // a space follows, and "b" ends at x.size() + 11, the column reported. In the last one the
  // opening quote is column 6, so the raw tab sits at x.size() + 7.
  const std::pair<std::string, std::string> failures[] = {
      {"{\"a\":" + quoted + " \"b\"}",
       "parse error at line 1, column " + std::to_string(x.size() + 11) +
           ": syntax error while parsing object - unexpected string literal; expected '}'"},
      {"{\"a\":\"" + x, "unexpected end of JSON input"},
      {"{\"a\":\"" + x + "\t\"}", "parse error at line 1, column " + std::to_string(x.size() + 7) +
                                      ": syntax error while parsing value - invalid string: control character U+0009 "
                                      "(HT) must be escaped to \\u0009 or \\t; last read: '\"" +
                                      x + "<U+0009>'"},
  };
  for (const auto& [body, error] : failures) {
    auto failed = decodeJsonObject(body);
    ASSERT_FALSE(failed.ok()) << body;
    EXPECT_EQ(failed.error().text(), error);
  }
}

// An answer nested `depth` levels deep, counting the outer object: {"a":[[...]]}.
std::string nestedAnswer(std::size_t depth) {
  // A depth of 3 gives {"a":[[]]}. Pass at least 2: 1 leaves "a" without a value, and 0 wraps the
  // unsigned subtraction.
  return "{\"a\":" + std::string(depth - 1, '[') + std::string(depth - 1, ']') + "}";
}

TEST(DecodeJsonObjectTest, AcceptsNestingUpToTheLimit) {
  auto decoded = decodeJsonObject(nestedAnswer(kMaxAnswerDepth));
  ASSERT_TRUE(decoded.ok()) << decoded.error().text();
  const JsonValue* level = &decoded->at("a");
  // Counts arrays only, starting with the one under "a". For {"a":[[]]} the loop steps once and
  // ends at 2, one less than the depth of 3, because the outer object is not counted.
  std::size_t depth = 1;
  while (level->isArray() && !level->asArray().empty()) {
    level = &level->asArray().front();
    ++depth;
  }
  EXPECT_EQ(depth, kMaxAnswerDepth - 1);
}

// Deeper answers would be copied and destroyed by recursion deep enough to overflow the stack.
TEST(DecodeJsonObjectTest, RefusesDeeperNestingWithoutExhaustingTheStack) {
  for (std::size_t depth : {kMaxAnswerDepth + 1, std::size_t{1000000}}) {
    auto decoded = decodeJsonObject(nestedAnswer(depth));
    ASSERT_FALSE(decoded.ok()) << depth;
    EXPECT_EQ(decoded.error().text(), "exceeded max depth") << depth;
  }
  // This body is also unfinished and not an object, yet the depth error has to win over both of
  // those.
  auto unclosed = decodeJsonObject(std::string(1000000, '['));
  ASSERT_FALSE(unclosed.ok());
  EXPECT_EQ(unclosed.error().text(), "exceeded max depth");
}

}  // namespace
}  // namespace kestrovan::json
