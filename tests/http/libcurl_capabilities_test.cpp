// The one decision of what the tool asks of libcurl, for the pairs of compiled and running
// releases a package meets: built and run on one release, built on an older one and run on a
// newer (a package carried to the next Debian release), and the self-contained build's own.

#include "http/resend/libcurl_capabilities.h"

#include <gtest/gtest.h>

#include <array>

namespace kestrovan::http {
namespace {

constexpr auto kVerified = std::to_array<LibcurlVersion>({0x0758, 0x080e});

TEST(LibcurlCapabilities, FollowTheOlderOfTheTwoReleasesAndTheCheckedOnes) {
  struct Case {
    const char* name;
    LibcurlVersion compiled;
    LibcurlVersion running;
    bool numbersConnections;
    bool tracesHttp2;
    bool holdsStreamsUntilSettings;
    const char* resendsOffReason;
  };
  const Case cases[] = {
      {"Debian 12 on Debian 12", 0x075801, 0x075801, false, false, true, ""},
      {"Debian 13 on Debian 13, the self-contained build", 0x080e01, 0x080e01, true, true, false, ""},
      {"a later point release of a checked one", 0x080e01, 0x080e05, true, true, false, ""},
      {"built on Debian 12, run on Debian 13", 0x075801, 0x080e01, false, false, false,
       "libcurl 8.14.1 names refused requests only in its HTTP/2 trace, which a build against 7.88.1 cannot turn on"},
      {"built against 8.2, run on 8.14", 0x080200, 0x080e01, true, false, false,
       "libcurl 8.14.1 names refused requests only in its HTTP/2 trace, which a build against 8.2.0 cannot turn on"},
      {"built on 8.14, run on 7.88", 0x080e01, 0x075801, false, false, true, ""},
      {"an unchecked release", 0x080c00, 0x080c00, true, true, false,
       "libcurl 8.12.0 is not one whose reports of refused requests were checked (7.88, 8.14)"},
      {"an unchecked older release", 0x075500, 0x075500, false, false, true,
       "libcurl 7.85.0 is not one whose reports of refused requests were checked (7.88, 8.14)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const LibcurlCapabilities capabilities = decideCapabilities(c.compiled, c.running, kVerified);
    EXPECT_EQ(capabilities.numbersConnections, c.numbersConnections);
    EXPECT_EQ(capabilities.tracesHttp2, c.tracesHttp2);
    EXPECT_EQ(capabilities.holdsStreamsUntilSettings, c.holdsStreamsUntilSettings);
    EXPECT_EQ(capabilities.resendsOffReason, c.resendsOffReason);
    EXPECT_EQ(capabilities.resends, std::string_view(c.resendsOffReason).empty());
  }
}

}  // namespace
}  // namespace kestrovan::http
