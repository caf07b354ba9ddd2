#include "json/json_value.h"

#include <gtest/gtest.h>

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

TEST(JsonValueTest, ComparesByContentAtEveryDepth) {
  const JsonValue a = JsonObject{{"list", JsonArray{1, "x", nullptr}}, {"ok", true}};
  const JsonValue b = JsonObject{{"ok", true}, {"list", JsonArray{1, "x", nullptr}}};
  const JsonValue c = JsonObject{{"ok", true}, {"list", JsonArray{1, "y", nullptr}}};
  EXPECT_EQ(a, b);
  EXPECT_NE(a, c);
  EXPECT_NE(JsonValue(0), JsonValue(false));
}

}  // namespace
}  // namespace kestrovan::json
