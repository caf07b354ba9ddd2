// What a libcurl callback's guard does with an exception: the value that ends the transfer,
// and the failure kept without allocating.

#include "http/callback_guard.h"

#include <gtest/gtest.h>

#include <new>
#include <stdexcept>
#include <string>

namespace kestrovan::http {
namespace {

TEST(CallbackGuardTest, AnExceptionBecomesTheFailingValueAndIsNoted) {
  struct Case {
    std::string name;
    void (*thrower)();
    std::string noted;
  };
  const Case cases[] = {
      {"memory", [] { throw std::bad_alloc(); }, "out of memory"},
      {"a standard exception", [] { throw std::runtime_error("broken pipe"); }, "broken pipe"},
      {"anything else", [] { throw 42; }, "unexpected failure in a libcurl callback"},
      {"a text beyond the room", [] { throw std::runtime_error(std::string(300, 'e')); }, std::string(127, 'e')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CallbackFailure failure;
    const int result = guarded(failure, -1, [&] {
      c.thrower();
      return 7;
    });
    EXPECT_EQ(result, -1);
    ASSERT_TRUE(failure.set());
    EXPECT_EQ(failure.text(), c.noted);
  }
}

TEST(CallbackGuardTest, TheFirstFailureIsKeptAndABodyThatReturnsPassesThrough) {
  CallbackFailure failure;
  EXPECT_EQ(guarded(failure, 0, [] { return 5; }), 5);
  EXPECT_FALSE(failure.set());
  static_cast<void>(guarded(failure, 0, []() -> int { throw std::bad_alloc(); }));
  static_cast<void>(guarded(failure, 0, []() -> int { throw std::runtime_error("later"); }));
  EXPECT_EQ(failure.text(), "out of memory");
}

}  // namespace
}  // namespace kestrovan::http
