// The transfer loop with real easy handles against the stand-in on loopback, on this thread:
// transfers at once each get their own answer, none held back by another's answer, and one
// taken out before its end leaves the others be; whom it wakes, by a transfer's end or a timer,
// is handed over after the turn, timers read on a clock the test sets.

#include "http/transfer_loop.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "fake_clock.h"
#include "loopback.h"
#include "stand_in.h"

namespace kestrovan::http {
namespace {

using kestrovan::testing::ScriptedAnswer;
using kestrovan::testing::StandIn;

// A GET on an easy handle of its own, free of the machine's proxies, and the answer body its
// write callback collects. Neither copied nor moved: libcurl holds the body's address.
class Get final : public LoopTransfer {
 public:
  explicit Get(const std::string& url) : easy_(curl_easy_init()) {
    if (!easy_) throw std::runtime_error("curl_easy_init failed");
    curl_easy_setopt(easy_.get(), CURLOPT_URL, url.c_str());
    curl_easy_setopt(easy_.get(), CURLOPT_PROXY, "");
    curl_easy_setopt(easy_.get(), CURLOPT_WRITEFUNCTION, &Get::collect);
    curl_easy_setopt(easy_.get(), CURLOPT_WRITEDATA, &body_);
  }

  CURL* easy() const override { return easy_.get(); }
  const std::string& body() const { return body_; }

 private:
  static size_t collect(char* data, size_t size, size_t count, void* body) {
    static_cast<std::string*>(body)->append(data, size * count);
    return size * count;
  }

  EasyHandle easy_;
  std::string body_;
};

// Turns `loop` until `done` says so, at most a bounded number of turns.
template <typename Done>
void turnUntil(TransferLoop& loop, Done done) {
  for (int turns = 0; turns < 1000 && !done(); ++turns) {
    loop.turn(TransferLoop::Clock::now() + std::chrono::milliseconds(100), -1);
  }
}

class TransferLoopTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { standIn_ = std::make_unique<StandIn>(); }
  static void TearDownTestSuite() { standIn_.reset(); }
  StandIn& standIn() { return *standIn_; }

 private:
  static std::unique_ptr<StandIn> standIn_;
};

std::unique_ptr<StandIn> TransferLoopTest::standIn_;

// Each answer is held until all the requests have arrived: a loop that ran one transfer at a
// time would get the stand-in's 408 instead, ten seconds later, for every one.
TEST_F(TransferLoopTest, TransfersAtOnceEachGetTheirOwnAnswer) {
  constexpr int kTransfers = 8;
  standIn().reset();  // the stand-in counts every request it saw towards the hold
  std::vector<ScriptedAnswer> answers;
  std::set<std::string> expected;
  for (int i = 0; i < kTransfers; ++i) {
    answers.push_back({.status = 200, .body = "answer " + std::to_string(i), .awaitRequests = kTransfers});
    expected.insert("answer " + std::to_string(i));
  }
  standIn().script(answers);
  TransferLoop loop;
  std::vector<std::unique_ptr<Get>> gets;
  for (int i = 0; i < kTransfers; ++i) {
    gets.push_back(std::make_unique<Get>(standIn().httpUrl("/t" + std::to_string(i))));
    loop.add(*gets.back());
  }
  EXPECT_EQ(loop.inFlight(), static_cast<std::size_t>(kTransfers));
  turnUntil(loop, [&] { return loop.inFlight() == 0; });
  std::set<std::string> bodies;
  for (const auto& get : gets) {
    ASSERT_EQ(get->ended, CURLE_OK);
    bodies.insert(get->body());
  }
  EXPECT_EQ(bodies, expected) << "each answer reached one transfer";
  EXPECT_EQ(loop.transfersEnded(), static_cast<std::uint64_t>(kTransfers));
}

TEST_F(TransferLoopTest, AHeldAnswerDoesNotHoldBackAnother) {
  standIn().script({{.status = 200, .body = "slow", .delayMs = 3000}, {.status = 200, .body = "fast"}});
  TransferLoop loop;
  Get slow(standIn().httpUrl("/slow"));
  loop.add(slow);
  turnUntil(loop, [&] { return !standIn().requests().empty(); });
  Get fast(standIn().httpUrl("/fast"));
  loop.add(fast);
  turnUntil(loop, [&] { return fast.ended.has_value(); });
  EXPECT_EQ(fast.body(), "fast");
  EXPECT_FALSE(slow.ended.has_value());
  turnUntil(loop, [&] { return slow.ended.has_value(); });
  EXPECT_EQ(slow.body(), "slow");
}

TEST_F(TransferLoopTest, ATransferTakenOutLeavesTheOthersBe) {
  const kestrovan::testing::MuteServer mute;
  standIn().script({{.status = 200, .body = "kept"}});
  TransferLoop loop;
  auto held = std::make_unique<Get>("http://127.0.0.1:" + std::to_string(mute.port()) + "/held");
  loop.add(*held);
  Get kept(standIn().httpUrl("/kept"));
  loop.add(kept);
  turnUntil(loop, [&] { return !standIn().requests().empty(); });
  loop.remove(*held);
  held.reset();
  EXPECT_EQ(loop.inFlight(), 1u - (kept.ended ? 1u : 0u));
  turnUntil(loop, [&] { return kept.ended.has_value(); });
  EXPECT_EQ(kept.ended, CURLE_OK);
  EXPECT_EQ(kept.body(), "kept");
  EXPECT_EQ(loop.inFlight(), 0u);
}

// With nothing in flight the fake clock moves only to the next wake, so each turn ends at the
// soonest timer, however far `until` is, and hands over just the timers that came.
TEST(TransferLoopTimersTest, EachTurnHandsOverTheTimersThatCameInTheirOrder) {
  using std::chrono::milliseconds;
  kestrovan::testing::FakeClock clock;
  const TransferLoop::Clock::time_point start = clock.now();
  TransferLoop loop(clock);
  loop.wakeAt(start + milliseconds(300), 3);
  loop.wakeAt(start + milliseconds(100), 1);
  loop.wakeAt(start + milliseconds(200), 2);
  loop.wakeAt(start + milliseconds(200), 4);
  loop.wakeAt(start + milliseconds(50), 0);  // no one's: shortens the wait, handed to no one
  const struct {
    milliseconds at;
    std::vector<WakeTag> woken;
  } kTurns[] = {
      {milliseconds(50), {}}, {milliseconds(100), {1}}, {milliseconds(200), {2, 4}}, {milliseconds(300), {3}}};
  for (const auto& expected : kTurns) {
    loop.turn(start + std::chrono::hours(1), -1);
    EXPECT_EQ(clock.now() - start, expected.at);
    std::vector<WakeTag> woken = loop.takeWoken();
    std::sort(woken.begin(), woken.end());
    EXPECT_EQ(woken, expected.woken) << "at " << expected.at.count() << " ms";
  }
  loop.turn(start + std::chrono::hours(1), -1);
  EXPECT_EQ(clock.now() - start, std::chrono::hours(1)) << "no timer left";
  EXPECT_TRUE(loop.takeWoken().empty());
}

// A transfer's end wakes its owner and whoever waits for any end, once; a wake already handed
// to no one yet keeps the next turn from waiting at all.
TEST_F(TransferLoopTest, ATransferThatEndedWakesItsOwnerAndThoseWaitingForAnyEnd) {
  standIn().script({{.status = 200, .body = "one"}, {.status = 200, .body = "two"}});
  TransferLoop loop;
  Get owned(standIn().httpUrl("/owned"));
  owned.owner = 7;
  Get nobodys(standIn().httpUrl("/nobodys"));
  loop.wakeWhenOneEnds(9);
  loop.add(owned);
  loop.add(nobodys);
  std::vector<WakeTag> woken;
  turnUntil(loop, [&] {
    for (const WakeTag tag : loop.takeWoken()) woken.push_back(tag);
    return loop.inFlight() == 0;
  });
  std::sort(woken.begin(), woken.end());
  EXPECT_EQ(woken, (std::vector<WakeTag>{7, 9}));

  kestrovan::testing::FakeClock clock;
  TransferLoop still(clock);
  const TransferLoop::Clock::time_point start = clock.now();
  still.wakeAt(start, 5);
  still.wakeAt(start + std::chrono::seconds(5), 6);
  still.turn(start + std::chrono::hours(1), -1);
  still.turn(start + std::chrono::hours(1), -1);
  EXPECT_EQ(still.takeWoken(), std::vector<WakeTag>{5});
  EXPECT_EQ(clock.now(), start) << "neither a timer due nor a wake not yet taken is waited past";
}

}  // namespace
}  // namespace kestrovan::http
