#include "set/set.h"

#include <gtest/gtest.h>

namespace kestrovan::set {
namespace {

TEST(SetTest, MembershipIsByExactString) {
  Set s = NewSet();
  EXPECT_FALSE(s.Contains("fonts"));
  s.Add("fonts");
  s.Add("fonts");  // adding twice keeps one member
  EXPECT_TRUE(s.Contains("fonts"));
  // Strings naming the same directory are still different members.
  EXPECT_FALSE(s.Contains("fonts/"));
  EXPECT_FALSE(s.Contains("./fonts"));
  EXPECT_FALSE(s.Contains("Fonts"));
  s.Add("");
  EXPECT_TRUE(s.Contains(""));
}

}  // namespace
}  // namespace kestrovan::set
