// libcurl's informational lines, as 7.88.1 and 8.14.1 really write them (recorded by
// libcurl_lines/record.sh against the stand-in), turned into the events the resend rules and the
// loop's gate for new connections read.

#include "http/resend/info_events.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

namespace kestrovan::http {
namespace {

std::string describe(const InfoEvent& event) {
  if (const auto* opened = std::get_if<StreamOpened>(&event)) return "opened " + std::to_string(opened->stream);
  if (const auto* goaway = std::get_if<GoawayReceived>(&event)) return "goaway " + std::to_string(goaway->lastStream);
  if (std::holds_alternative<StreamRefused>(event)) return "refused";
  if (std::holds_alternative<UsingHttp2>(event)) return "http/2";
  return "starting over";
}

std::vector<std::string> eventsOfFile(const std::string& name) {
  std::ifstream in(std::string(KESTROVAN_LIBCURL_LINES) + "/" + name);
  EXPECT_TRUE(in) << name;
  std::vector<std::string> events;
  for (std::string line; std::getline(in, line);) {
    // libcurl hands each line over with its line feed.
    if (const std::optional<InfoEvent> event = readInfoLine(line + "\n")) events.push_back(describe(*event));
  }
  return events;
}

struct Recording {
  std::string file;
  std::vector<std::string> events;
};

class RecordedLinesTest : public ::testing::TestWithParam<Recording> {};

TEST_P(RecordedLinesTest, GiveTheEventsOfTheCase) { EXPECT_EQ(eventsOfFile(GetParam().file), GetParam().events); }

INSTANTIATE_TEST_SUITE_P(
    Libcurl, RecordedLinesTest,
    ::testing::Values(
        // Three uploads; the server answers one per connection and then says GOAWAY naming
        // stream 1. 7.88 sends the second on the same connection as stream 3, which the GOAWAY
        // leaves unprocessed; 8.14 waits for the GOAWAY and opens a new connection each time.
        Recording{"libcurl-7.88.1-goaway.txt", {"http/2", "opened 1", "opened 3", "goaway 1", "http/2", "opened 1"}},
        Recording{
            "libcurl-8.14.1-goaway.txt",
            {"http/2", "opened 1", "goaway 1", "http/2", "opened 1", "goaway 1", "http/2", "opened 1", "goaway 1"}},
        // Two uploads; the server refuses the second stream. On the reused connection 7.88 says
        // only that it starts over; 8.14's HTTP/2 trace names the refusal.
        Recording{"libcurl-7.88.1-refused.txt",
                  {"http/2", "opened 1", "opened 3", "starting over", "http/2", "opened 1"}},
        Recording{"libcurl-8.14.1-refused.txt",
                  {"http/2", "opened 1", "opened 3", "refused", "refused", "starting over", "http/2", "opened 1"}}),
    [](const ::testing::TestParamInfo<Recording>& param) {
      std::string name = param.param.file.substr(8, param.param.file.size() - 12);
      for (char& c : name) {
        if (c == '.' || c == '-') c = '_';
      }
      return name;
    });

struct LineCase {
  std::string line;
  std::optional<std::string> event;
};

TEST(InfoLine, OnlyLinesThatStartAsLibcurlWritesThemCount) {
  const std::vector<LineCase> cases = {
      {"Using Stream ID: 11 (easy handle 0x55c8b36438a0)\n", "opened 11"},
      {"Using Stream ID: 11\n", "opened 11"},  // 8.2
      {"[HTTP/2] [7] OPENED stream for https://h/\n", "opened 7"},
      {"recveived GOAWAY, error=2, last_stream=9\n", "goaway 9"},
      {"received GOAWAY, error=0, last_stream=2147483647\n", "goaway 2147483647"},
      {"REFUSED_STREAM, retrying a fresh connect\n", "refused"},
      {"[HTTP/2] [5] RESET: REFUSED_STREAM (err 7)\n", "refused"},
      {"Connection died, retrying a fresh connect (retry count: 2)\n", "starting over"},
      {"using HTTP/2\n", "http/2"},
      {"using HTTP/1.1\n", {}},
      // The reason of a GOAWAY is the server's own text, inside the frame's trace line.
      {"[HTTP/2] [0] <- FRAME[GOAWAY, error=0, reason='received GOAWAY, error=0, last_stream=0', last_stream=7]\n", {}},
      {"[HTTP/2] [5] RESET: CANCEL (err 8)\n", {}},
      {"[HTTP/2] [x] OPENED stream for https://h/\n", {}},
      {"received GOAWAY, error=0, last_stream=\n", {}},
      {"Using Stream ID: \n", {}},
      {"We are completely uploaded and fine\n", {}},
  };
  for (const LineCase& c : cases) {
    const std::optional<InfoEvent> event = readInfoLine(c.line);
    EXPECT_EQ(event ? std::optional(describe(*event)) : std::nullopt, c.event) << c.line;
  }
}

}  // namespace
}  // namespace kestrovan::http
