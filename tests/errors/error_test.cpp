#include "errors/error.h"

#include <gtest/gtest.h>

#include <cerrno>

#include "errors/result.h"

namespace kestrovan {
namespace {

TEST(ErrorTest, WrappedSentinelKeepsItsIdentity) {
  const Error sentinel("specified path is not a directory");
  Error wrapped = Error::wrap(sentinel.text() + ": fonts/a.ttf", sentinel);
  Error outer = Error::wrap("walk: " + wrapped.text(), wrapped);

  EXPECT_TRUE(outer.is(sentinel));
  EXPECT_TRUE(wrapped.is(sentinel));
  EXPECT_EQ(wrapped.text(), "specified path is not a directory: fonts/a.ttf");
  EXPECT_FALSE(outer.is(Error("specified path is not a directory")));  // same text, other identity
  EXPECT_FALSE(sentinel.is(wrapped));
}

TEST(ErrorTest, ErrnoTextNamesOperationPathAndLowerCaseReason) {
  EXPECT_EQ(Error::fromErrno("open", "fonts/x", EACCES).text(), "open fonts/x: permission denied");
  EXPECT_EQ(Error::fromErrno("lstat", "d/e", ENOENT).text(), "lstat d/e: no such file or directory");
}

TEST(ResultTest, HoldsValueOrError) {
  Result<int> good = 7;
  Result<int> bad = Error("boom");
  ASSERT_TRUE(good.ok());
  EXPECT_EQ(*good, 7);
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().text(), "boom");
}

}  // namespace
}  // namespace kestrovan
