#include "logging/answer_object.h"

#include <gtest/gtest.h>

#include <string>

#include "json/json_decode.h"
#include "logging/nested_object.h"

namespace kestrovan::logging {
namespace {

// The encoding from the answer's text must be the one of its decoded tree, byte for byte.
class AnswerObjectTest : public ::testing::TestWithParam<std::string> {};

TEST_P(AnswerObjectTest, EncodesAsTheDecodedTreeDoes) {
  const std::string& answer = GetParam();
  auto tree = json::decodeJsonObject(answer);
  ASSERT_TRUE(tree.ok()) << tree.error().text();
  std::string expected = "x";
  appendNestedObject(expected, *tree);
  std::string encoded = "x";
  appendAnswerObject(encoded, answer);
  EXPECT_EQ(encoded, expected);
}

const std::string kLong(300, 'l');

INSTANTIATE_TEST_SUITE_P(
    Answers, AnswerObjectTest,
    ::testing::Values(
        "null", "{}", R"({"a":[]})", R"({"x":[0,0,-0,1e21,1.5e-7,12345678901234567890]})",
        // Out of order, repeated names keeping the last, at the top and below it.
        R"({"b":1,"a":2,"c":{"z":[{"y":1,"x":2}],"a":"<"},"a":3})", R"({"a":1,"a":{"b":1,"b":2},"a":[1]})",
        R"({"d":1,"c":2,"b":3,"a":4,"a":5,"b":6})",
        // Names whose escapes do not sort as their bytes do: "<" is \u003c below the top level,
        // control characters and quotes are escaped at every level.
        R"({"o":{"=":1,"<":2,"\u0001":3,"\"":4,"\\":5,"\u2028":6,"\u00e9":7,"\u007f":8,"~":9}})",
        R"({"=":1,"<":2,"\u0001":3,"\"":4,"\u007f":5,"\u2028":6})",
        // Strings under both rules, long strings taken from the answer, invalid UTF-8 and lone
        // surrogates read as U+FFFD.
        R"({"s":"<&>\u2028\u007f\n","n":["<&>\u2028\u007f\n"]})",
        "{\"" + kLong + "b\":\"" + kLong + "\",\"" + kLong + "a\":[\"" + kLong + "\"]}",
        "{\"b\":\"\xff\",\"a\\ud800\":\"\\udc00\"}",
        R"({"t":true,"f":false,"z":null,"e":{},"o":{"a":{"b":{"c":[[[]]]}}}})"));

}  // namespace
}  // namespace kestrovan::logging
