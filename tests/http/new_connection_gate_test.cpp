// When a transfer's own connection keeps new streams off it: only while it may be an HTTP/2
// connection whose server settings have not been read, and never for longer than the bound.

#include "http/resend/new_connection_gate.h"

#include <gtest/gtest.h>

#include <string>

namespace kestrovan::http {
namespace {

using Clock = OwnConnection::Clock;
using std::chrono::milliseconds;

constexpr milliseconds kBound{1000};
const Clock::time_point kNow = Clock::now();

Clock::time_point ago(int ms) { return kNow - milliseconds(ms); }

struct Case {
  std::string name;
  OwnConnection connection;
  bool answerStarted;
  bool holdsBack;
};

class NewConnectionGateTest : public ::testing::TestWithParam<Case> {};

TEST_P(NewConnectionGateTest, HoldsNewStreamsBackOnlyWhileTheSettingsMayBeUnread) {
  const Case& c = GetParam();
  EXPECT_EQ(holdsNewStreamsBack(c.connection, c.answerStarted, kNow, kBound), c.holdsBack);
}

INSTANTIATE_TEST_SUITE_P(
    Connections, NewConnectionGateTest,
    ::testing::Values(
        // On another's connection, or waiting for one: that one's opener decides.
        Case{"NoneOfItsOwn", {}, false, false},
        // Its own, its protocol not known yet.
        Case{"BeingOpened", {.openingSince = ago(100)}, false, true},
        // A handshake that stalls keeps no one waiting longer than the bound.
        Case{"StalledOpening", {.openingSince = ago(1000)}, false, false},
        Case{"ReadyHttp2", {.openingSince = ago(300), .readyAt = ago(100), .http2 = true}, false, true},
        // The bound runs afresh from the moment it is ready.
        Case{"ReadyHttp2AfterASlowHandshake",
             {.openingSince = ago(1900), .readyAt = ago(900), .http2 = true},
             false,
             true},
        Case{"ReadyHttp2ForLongWithoutAnAnswer",
             {.openingSince = ago(1200), .readyAt = ago(1000), .http2 = true},
             false,
             false},
        Case{"ReadyHttp1", {.openingSince = ago(300), .readyAt = ago(100)}, false, false},
        // The server's settings are its first frame: they came before any answer.
        Case{"AnswerBegun", {.openingSince = ago(300), .readyAt = ago(100), .http2 = true}, true, false}),
    [](const ::testing::TestParamInfo<Case>& param) { return param.param.name; });

}  // namespace
}  // namespace kestrovan::http
