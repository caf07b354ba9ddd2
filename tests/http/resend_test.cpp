// Whether the events of one exchange prove that the server did not process the request.

#include "http/resend/resend.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace kestrovan::http {
namespace {

// An event and the connection it came from.
struct Seen {
  InfoEvent event;
  std::optional<ConnectionId> connection = 1;
};

struct Case {
  std::string name;
  std::vector<Seen> events;
  bool notProcessed;
};

class ResendSignalsTest : public ::testing::TestWithParam<Case> {};

TEST_P(ResendSignalsTest, TellsARefusedRequestFromOneTheServerMayHaveRead) {
  const Case& c = GetParam();
  ResendSignals signals;
  for (const Seen& seen : c.events) signals.onEvent(seen.event, seen.connection);
  EXPECT_EQ(signals.notProcessed(), c.notProcessed);
}

const Seen kStream11{StreamOpened{11}};

INSTANTIATE_TEST_SUITE_P(
    Events, ResendSignalsTest,
    ::testing::Values(
        Case{"GoawayBelowTheStream", {kStream11, {GoawayReceived{9}}}, true},
        Case{"GoawayNamingTheStream", {kStream11, {GoawayReceived{11}}}, false},
        // A later GOAWAY may not raise the last stream again.
        Case{"TheLowestGoawayCounts", {kStream11, {GoawayReceived{9}}, {GoawayReceived{2147483647}}}, true},
        Case{"GoawayBeforeAnyStream", {{GoawayReceived{0}}}, false},
        // A GOAWAY this exchange read on another connection (one libcurl was checking for reuse)
        // says nothing of the stream.
        Case{"GoawayOfAnotherConnection", {kStream11, {GoawayReceived{0}, 2}}, false},
        Case{"GoawayOfAnUnknownConnection", {kStream11, {GoawayReceived{0}, std::nullopt}}, false},
        Case{"StreamOnAnUnknownConnection", {{StreamOpened{11}, std::nullopt}, {GoawayReceived{0}}}, false},
        // libcurl's own retry moved the request to a new connection after the old one's GOAWAY.
        Case{"GoawayOfAnEarlierConnection", {kStream11, {GoawayReceived{9}}, {StreamOpened{1}, 2}}, false},
        Case{"Refused", {kStream11, {StreamRefused{}}, {StartingOver{}}}, true},
        Case{"RefusedBeforeAnyStream", {{StreamRefused{}}}, false},
        Case{"RefusedThenSentAgainByLibcurl", {kStream11, {StreamRefused{}}, {StreamOpened{1}, 2}}, false},
        Case{"NothingSaid", {kStream11}, false},
        // libcurl starts over in the same words, and without an error of its own, when the
        // connection broke after the server read the whole request (libcurl 7.88).
        Case{"StartingOverProvesNothing", {kStream11, {StartingOver{}}}, false}),
    [](const ::testing::TestParamInfo<Case>& param) { return param.param.name; });

// A GOAWAY another exchange read on the stream's connection counts as this one's own would.
TEST(ResendSignalsConnection, AGoawayToldByAnotherExchangeCounts) {
  ResendSignals signals;
  signals.onEvent(StreamOpened{11}, 4);
  EXPECT_EQ(signals.streamConnection(), 4);
  EXPECT_FALSE(signals.notProcessed());
  signals.onConnectionGoaway(11);
  EXPECT_FALSE(signals.notProcessed()) << "the GOAWAY names the stream itself";
  signals.onConnectionGoaway(9);
  EXPECT_TRUE(signals.notProcessed());
}

}  // namespace
}  // namespace kestrovan::http
