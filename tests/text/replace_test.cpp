/*
 * Runs replaceAll over a table of texts and compares each result exactly, with empty text and an
 * empty value among them.
 */
#include "text/replace.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kestrovan::text {
namespace {

TEST(ReplaceAll, ReplacesEveryOccurrenceOnce) {
  struct Case {
    std::string text, placeholder, value, expected;
  };
  // In "@P@P@" the first match uses up three characters and the search goes on at "P@", which
  // cannot match, hence "xP@".
  for (const Case& c : std::vector<Case>{
           {"", "@P@", "x", ""},
           {"no placeholder", "@P@", "x", "no placeholder"},
           {"@P@", "@P@", "prog", "prog"},
           {"a @P@ b @P@", "@P@", "prog", "a prog b prog"},
           {"@P@@P@", "@P@", "", ""},
           {"@P@P@", "@P@", "x", "xP@"},        // left to right, no overlap
           {"@P@", "@P@", "@P@@P@", "@P@@P@"},  // a value is not searched again
           {"_comp_@P@()", "@P@", "my-tool", "_comp_my-tool()"},
       }) {
    EXPECT_EQ(replaceAll(c.text, c.placeholder, c.value), c.expected) << c.text;
  }
}

}  // namespace
}  // namespace kestrovan::text
