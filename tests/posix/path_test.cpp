/*
 * Tables of inputs and expected text pin down how paths are joined, cleaned and cut to their last
 * element; a failed row prints its input and the rest still run.
 */
#include "posix/path.h"

#include <gtest/gtest.h>

namespace kestrovan::posix {
namespace {

// An empty directory adds no slash, so "x" stays relative instead of becoming "/x".
TEST(JoinPathTest, JoinsAndCleansLexically) {
  struct Case {
    const char* dir;
    const char* name;
    const char* joined;
  };
  const Case cases[] = {
      {"fonts/", "a.ttf", "fonts/a.ttf"},
      {"./fonts", "a.ttf", "fonts/a.ttf"},
      {".", "a.ttf", "a.ttf"},
      {"/", "a.ttf", "/a.ttf"},
      {"a/../b", "x.ttf", "b/x.ttf"},
      {"../fonts", "x.ttf", "../fonts/x.ttf"},
      {"//srv//fonts//", "x", "/srv/fonts/x"},
      {"/..", "x", "/x"},
      {"a/../..", "x", "../x"},
      {"../..", "x", "../../x"},
      {"a", "..", "."},
      {"/", "..", "/"},
      {"", "x", "x"},
      {"fonts", "", "fonts"},
  };
  for (const Case& c : cases) EXPECT_EQ(joinPath(c.dir, c.name), c.joined) << c.dir << " + " << c.name;
}

// In "a/b/../../../c" two ".." cancel b and a, and the third stays because nothing is left to
// cancel; directly below the root it is dropped instead. Dots inside a name, as in "..a", are
// ordinary characters.
TEST(CleanPathTest, ShortestEquivalentForm) {
  const std::pair<const char*, const char*> cases[] = {
      {"", "."},
      {"/", "/"},
      {"//", "/"},
      {"a/", "a"},
      {"./", "."},
      {"a//b", "a/b"},
      {"abc/./../def", "def"},
      {"../../a/b/../c", "../../a/c"},
      {"/../../a", "/a"},
      {"a/b/c/../../..", "."},
      {"a/b/../../../c", "../c"},
      {"/a/b/../..", "/"},
      {"..a/b..", "..a/b.."},
      {".../x", ".../x"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(cleanPath(in), out) << in;
}

// Trailing slashes don't count, yet slashes alone give "/" and an empty path gives "."; a
// backslash is no separator.
TEST(BaseNameTest, LastElementOfThePath) {
  const std::pair<const char*, const char*> cases[] = {
      {"fonts/a.ttf", "a.ttf"},
      {"a.ttf", "a.ttf"},
      {"/x/y/", "y"},
      {"fonts//", "fonts"},
      {"", "."},
      {"/", "/"},
      {"///", "/"},
      {"a\\b", "a\\b"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(baseName(in), out) << in;
}

}  // namespace
}  // namespace kestrovan::posix
