#include "joining_thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>
#include <vector>

namespace kestrovan::bench {
namespace {

// Long enough that a thread let go of without a join would still be running afterwards.
constexpr std::chrono::milliseconds kWork{100};

// Each way an owner lets go of its thread must leave the thread's work done.
TEST(JoiningThreadTest, EveryWayOfLettingGoWaitsForTheThread) {
  struct Case {
    const char* name;
    std::function<void(JoiningThread&)> letGo;
  };
  const Case cases[] = {
      {"destruction", [](JoiningThread& thread) { const JoiningThread owner(std::move(thread)); }},
      {"move assignment of another", [](JoiningThread& thread) { thread = JoiningThread([] {}); }},
      {"join, then destruction",
       [](JoiningThread& thread) {
         thread.join();
         const JoiningThread owner(std::move(thread));
       }},
  };
  for (const Case& c : cases) {
    std::atomic<bool> finished = false;
    JoiningThread thread([&] {
      std::this_thread::sleep_for(kWork);
      finished = true;
    });
    c.letGo(thread);
    EXPECT_TRUE(finished) << c.name;
  }
}

// Moves, here by the vector growing, hand the thread over: each is joined exactly once.
TEST(JoiningThreadTest, ThreadsMovedByAGrowingVectorAreEachJoinedOnce) {
  constexpr int kCount = 9;
  std::atomic<int> finished = 0;
  {
    std::vector<JoiningThread> threads;
    for (int i = 0; i < kCount; ++i) {
      threads.emplace_back([&] {
        std::this_thread::sleep_for(kWork);
        ++finished;
      });
    }
  }
  EXPECT_EQ(finished, kCount);
}

}  // namespace
}  // namespace kestrovan::bench
