/*
 * Checks the text that makeNestedObject builds from a JsonObject. Members are sorted by the bytes
 * of their names at every depth, but numbers and strings follow one rule for the object's direct
 * members and another for everything below them, so most tests put the same value at both levels.
 */
#include "logging/nested_object.h"

#include <gtest/gtest.h>

#include <string>

namespace kestrovan::logging {

using json::JsonArray;
using json::JsonObject;

namespace {

// Copies the bytes into a string while the temporary nested object still exists.
std::string encode(const JsonObject& object) { return std::string(makeNestedObject(object).bytes()); }

TEST(NestedObjectTest, EmptyObject) { EXPECT_EQ(encode({}), "{}"); }

TEST(NestedObjectTest, MembersSortedByBytesAtEveryDepth) {
  // The top names sort by byte value: B is 42, _ is 5F, a is 61, b is 62, DEL is 7F and é starts
  // with C3. Objects inside arrays are sorted as well.
  const JsonObject reply{
      {"b", 1},           {"a", JsonObject{{"z", JsonArray{JsonObject{{"d", 1}, {"c", 2}}}}, {"y", nullptr}}},
      {"\xC3\xA9", true}, {"_", false},
      {"B", "x"},         {"\x7f", 0},
  };
  EXPECT_EQ(encode(reply),
            "{\"B\":\"x\",\"_\":false,\"a\":{\"y\":null,\"z\":[{\"c\":2,\"d\":1}]},\"b\":1,"
            "\"\\u007f\":0,\"\xC3\xA9\":true}");
}

TEST(NestedObjectTest, EmptyContainersBelowTheTop) {
  EXPECT_EQ(encode({{"a", JsonObject{}}, {"b", JsonArray{}}, {"c", JsonArray{JsonArray{}, JsonObject{}}}}),
            "{\"a\":{},\"b\":[],\"c\":[[],{}]}");
}

TEST(NestedObjectTest, NumbersArePlainAtTheTopAndStandardBelow) {
  const JsonObject reply{
      {"big", 1e21},
      {"small", 1e-7},
      {"int", 12345678901234567890.0},
      {"list", JsonArray{1e21, 1e-7, 1.5e-7, 404, 0.5}},
      {"obj", JsonObject{{"big", 1e21}, {"deeper", JsonObject{{"small", 1e-7}}}}},
  };
  EXPECT_EQ(encode(reply),
            "{\"big\":1000000000000000000000,\"int\":12345678901234567000,"
            "\"list\":[1e+21,1e-7,1.5e-7,404,0.5],"
            "\"obj\":{\"big\":1e+21,\"deeper\":{\"small\":1e-7}},\"small\":0.0000001}");
}

TEST(NestedObjectTest, StringsFollowTheTopRuleAtTheTopAndTheNestedRuleBelow) {
  // Holds one sample of each character the two rules treat differently, and an invalid byte they
  // treat alike. The rule applies to names too: "<k>" stays as it is at the top and is escaped
  // inside "inner".
  const std::string text = "<&>\x7f\xE2\x80\xA8\xFF";
  const JsonObject reply{
      {"<k>", text},
      {"inner", JsonObject{{"<k>", text}}},
      {"list", JsonArray{text}},
  };
  EXPECT_EQ(encode(reply),
            "{\"<k>\":\"<&>\\u007f\xE2\x80\xA8\\ufffd\","
            "\"inner\":{\"\\u003ck\\u003e\":\"\\u003c\\u0026\\u003e\x7f\\u2028\\ufffd\"},"
            "\"list\":[\"\\u003c\\u0026\\u003e\x7f\\u2028\\ufffd\"]}");
}

TEST(NestedObjectTest, WordsForTrueFalseNull) {
  EXPECT_EQ(encode({{"f", false}, {"n", nullptr}, {"t", true}, {"l", JsonArray{true, false, nullptr}}}),
            "{\"f\":false,\"l\":[true,false,null],\"n\":null,\"t\":true}");
}

}  // namespace
}  // namespace kestrovan::logging
