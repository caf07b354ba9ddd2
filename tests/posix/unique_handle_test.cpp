// A descriptor's owner closes it exactly once: when it goes, and when it is given another.

#include "posix/unique_handle.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <utility>

namespace kestrovan::posix {
namespace {

bool isOpen(int fd) { return ::fcntl(fd, F_GETFD) != -1; }

TEST(UniqueFdTest, MoveAssignmentClosesTheDescriptorItHeld) {
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  UniqueFd kept(ends[0]);
  UniqueFd given(ends[1]);
  kept = std::move(given);
  EXPECT_FALSE(isOpen(ends[0])) << "the descriptor it held is closed, not handed on";
  EXPECT_EQ(kept.get(), ends[1]);
  EXPECT_FALSE(
      given);  // NOLINT(bugprone-use-after-move,clang-analyzer-cplusplus.Move): the moved-from state is the point
  {
    UniqueFd last = std::move(kept);
    EXPECT_TRUE(isOpen(ends[1]));
  }
  EXPECT_FALSE(isOpen(ends[1]));
}

}  // namespace
}  // namespace kestrovan::posix
