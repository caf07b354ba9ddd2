#include "json/json_value.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kestrovan::json {
namespace {

TEST(JsonValueTest, IntegersAreNumbersNotBooleans) {
  const JsonValue code = 404;
  ASSERT_TRUE(code.isNumber());
  EXPECT_EQ(code.asNumber(), 404.0);
  EXPECT_TRUE(JsonValue(true).isBool());
  EXPECT_TRUE(JsonValue().isNull());
  EXPECT_TRUE(JsonValue("text").isString());
}

// Log lines list an answer's members in this order, so it must be the order of the names'
// bytes taken as unsigned: upper case before lower case, and any non-ASCII byte after "~".
TEST(JsonValueTest, ObjectMembersAreInUnsignedByteOrder) {
  const JsonObject object{{"\xc3\xa9t\xc3\xa9", 1}, {"~", 2}, {"a", 3}, {"Z", 4}, {"", 5}, {"\x7f", 6}};
  std::vector<std::string> names;
  for (const auto& [name, value] : object) names.push_back(name);
  EXPECT_EQ(names, (std::vector<std::string>{"", "Z", "a", "~", "\x7f", "\xc3\xa9t\xc3\xa9"}));
}

}  // namespace
}  // namespace kestrovan::json
