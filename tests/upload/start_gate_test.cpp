// StartGate's holds: a wait lasts at least until the latest hold, whichever order the holds
// came in, whichever threads made them, and when one is made while the wait is under way.

#include "upload/start_gate.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <latch>
#include <string>
#include <thread>
#include <vector>

namespace kestrovan::upload {
namespace {

using Clock = StartGate::Clock;
using std::chrono::milliseconds;

struct HoldsCase {
  std::string label;
  // Each hold's end, from the start of the case, in the order they are made.
  std::vector<milliseconds> holds;
  // The wait's bounds: at least until the latest hold, and not much longer. An open gate's
  // bound is below any hold here and below a second, so that a wait it should not make shows.
  milliseconds waitsAtLeast;
  milliseconds waitsLessThan;
};

TEST(StartGateTest, AWaitLastsUntilTheLatestHoldAndNoLonger) {
  const std::vector<HoldsCase> cases{
      {"no hold: open", {}, milliseconds(0), milliseconds(100)},
      {"a hold already over: open", {milliseconds(-1000)}, milliseconds(0), milliseconds(100)},
      {"one hold", {milliseconds(200)}, milliseconds(200), milliseconds(1200)},
      {"a later hold wins", {milliseconds(100), milliseconds(300)}, milliseconds(300), milliseconds(1300)},
      {"an earlier hold changes nothing",
       {milliseconds(300), milliseconds(100)},
       milliseconds(300),
       milliseconds(1300)},
  };
  for (const HoldsCase& c : cases) {
    SCOPED_TRACE(c.label);
    StartGate gate;
    const Clock::time_point start = Clock::now();
    for (const milliseconds hold : c.holds) gate.holdUntil(start + hold);
    gate.waitUntilOpen();
    const Clock::duration waited = Clock::now() - start;
    EXPECT_GE(waited, c.waitsAtLeast);
    EXPECT_LT(waited, c.waitsLessThan);
  }
}

// Every thread makes a hold of its own, the latest one in the middle, then waits: none opens
// before the latest hold, whoever made it.
TEST(StartGateTest, HoldsFromManyThreadsHoldEveryWaiterUntilTheLatest) {
  constexpr int kThreads = 8;
  // 3 and 8 share no factor, so thread i's hold ends (3i mod 8 + 1) x 40 ms in: each end once, the
  // latest made by thread 5.
  const auto holdOf = [](int thread) { return milliseconds(40 * ((thread * 3) % kThreads + 1)); };
  StartGate gate;
  const Clock::time_point start = Clock::now();
  std::latch allHeld(kThreads);
  std::vector<Clock::duration> openedAfter(kThreads);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] {
      gate.holdUntil(start + holdOf(i));
      allHeld.arrive_and_wait();
      gate.waitUntilOpen();
      openedAfter[i] = Clock::now() - start;
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (int i = 0; i < kThreads; ++i) EXPECT_GE(openedAfter[i], milliseconds(40 * kThreads)) << "thread " << i;
}

// A hold made while a wait sleeps through an earlier one is slept through too.
TEST(StartGateTest, AWaitSleepsThroughAHoldMadeMeanwhile) {
  StartGate gate;
  const Clock::time_point start = Clock::now();
  const milliseconds first(500);
  const milliseconds second(800);
  gate.holdUntil(start + first);
  std::latch started(1);
  Clock::duration openedAfter{};
  std::thread waiter([&] {
    started.count_down();
    gate.waitUntilOpen();
    openedAfter = Clock::now() - start;
  });
  started.wait();
  // Lets the waiter read the first hold and go to sleep on it before the second is made.
  std::this_thread::sleep_for(milliseconds(100));
  gate.holdUntil(start + second);
  const bool madeDuringTheFirst = Clock::now() - start < first;
  waiter.join();
  if (!madeDuringTheFirst) GTEST_SKIP() << "the second hold was made after the first was over";
  EXPECT_GE(openedAfter, second);
}

}  // namespace
}  // namespace kestrovan::upload
