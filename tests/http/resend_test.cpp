// What libcurl 7.88 reports during one exchange, and whether that proves the server did not
// process the request. The lines are libcurl's own, as it writes them.

#include "http/resend.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace kestrovan::http {
namespace {

struct Case {
  std::string name;
  std::vector<std::string> lines;
  // libcurl asked to rewind a body that had started to leave; whether it had met an error.
  std::optional<bool> rewindWithFailure;
  bool notProcessed;
};

class ResendSignalsTest : public ::testing::TestWithParam<Case> {};

TEST_P(ResendSignalsTest, TellsARefusedRequestFromOneTheServerMayHaveRead) {
  const Case& c = GetParam();
  ResendSignals signals;
  for (const std::string& line : c.lines) signals.onInfo(line);
  if (c.rewindWithFailure) signals.onRewindWanted(*c.rewindWithFailure);
  EXPECT_EQ(signals.notProcessed(), c.notProcessed);
}

const std::string kStream11 = "Using Stream ID: 11 (easy handle 0x55c8b36438a0)\n";

INSTANTIATE_TEST_SUITE_P(
    Lines, ResendSignalsTest,
    ::testing::Values(
        Case{"GoawayBelowTheStream", {kStream11, "recveived GOAWAY, error=0, last_stream=9\n"}, {}, true},
        Case{"GoawayNamingTheStream", {kStream11, "recveived GOAWAY, error=0, last_stream=11\n"}, {}, false},
        Case{"GoawayWithAnErrorBelowTheStream", {kStream11, "recveived GOAWAY, error=2, last_stream=7\n"}, {}, true},
        // A later GOAWAY may not raise the last stream again.
        Case{"TheLowestGoawayCounts",
             {kStream11, "recveived GOAWAY, error=0, last_stream=9\n",
              "recveived GOAWAY, error=0, last_stream=2147483647\n"},
             {},
             true},
        Case{"GoawayBeforeAnyStream", {"recveived GOAWAY, error=0, last_stream=0\n"}, {}, false},
        // libcurl's own retry moved the request to a new connection after the old one's GOAWAY.
        Case{"GoawayOfAnEarlierConnection",
             {kStream11, "recveived GOAWAY, error=0, last_stream=9\n", "Using Stream ID: 1 (easy handle 0x5)\n"},
             {},
             false},
        Case{"NothingSaid", {kStream11, "We are completely uploaded and fine\n"}, {}, false},
        Case{"Http2RewindWithoutAnError",
             {kStream11, "Connection died, retrying a fresh connect (retry count: 1)\n"},
             false,
             true},
        Case{"Http2RewindAfterAnError", {kStream11}, true, false},
        // HTTP/1.1 names no stream: a connection that died after the body left may have been read.
        Case{"Http1RewindWithoutAnError", {"Re-using existing connection #0 with host 127.0.0.1\n"}, false, false}),
    [](const ::testing::TestParamInfo<Case>& param) { return param.param.name; });

struct ConnectionCase {
  std::vector<std::string> lines;
  std::optional<long> connection;
};

// Streams side by side: the connection an exchange used, which names where another exchange's
// GOAWAY applies, survives the stream ID that follows it.
TEST(ResendSignalsConnection, NamesTheConnectionLastUsed) {
  const std::vector<ConnectionCase> cases = {
      {{"Connected to 127.0.0.1 (127.0.0.1) port 443 (#3)\n", kStream11}, 3},
      {{"Re-using existing connection #12 with host 127.0.0.1\n", kStream11}, 12},
      {{"Connected to 127.0.0.1 (127.0.0.1) port 443 (#0)\n", "Re-using existing connection #4 with host a\n"}, 4},
      {{kStream11}, std::nullopt},
  };
  for (const ConnectionCase& c : cases) {
    ResendSignals signals;
    for (const std::string& line : c.lines) signals.onInfo(line);
    EXPECT_EQ(signals.connection(), c.connection) << c.lines.front();
  }
}

// A GOAWAY another exchange read counts as this one's own would.
TEST(ResendSignalsConnection, AGoawayToldByAnotherExchangeCounts) {
  ResendSignals signals;
  signals.onInfo(kStream11);
  EXPECT_FALSE(signals.notProcessed());
  signals.onConnectionGoaway(11);
  EXPECT_FALSE(signals.notProcessed()) << "the GOAWAY names the stream itself";
  signals.onConnectionGoaway(9);
  EXPECT_TRUE(signals.notProcessed());
}

}  // namespace
}  // namespace kestrovan::http
