/*
 * Derives each flag by comparing packed version numbers, which order as the releases do. The
 * decision depends on its arguments alone; libcurlCapabilities() feeds it the real versions once
 * and hands out that one result from then on. Resends hang on the verified list as well as on a
 * threshold.
 */
#include "http/resend/libcurl_capabilities.h"

#include <curl/curl.h>

#include <algorithm>
#include <array>

namespace kestrovan::http {
namespace {

constexpr LibcurlVersion kConnectionIds = 0x080200;
constexpr LibcurlVersion kHttp2Trace = 0x080300;
constexpr LibcurlVersion kStreamsAfterSettings = 0x080300;

// The major number is all that lies above bit 16: 0x075801 gives "7.88.1".
std::string dotted(LibcurlVersion version) {
  return std::to_string(version >> 16) + "." + std::to_string((version >> 8) & 0xff) + "." +
         std::to_string(version & 0xff);
}

// These entries carry no patch byte, so the major number starts at bit 8: 0x0758 gives "7.88".
std::string releases(std::span<const LibcurlVersion> verified) {
  std::string list;
  for (const LibcurlVersion release : verified) {
    if (!list.empty()) list += ", ";
    list += std::to_string(release >> 8) + "." + std::to_string(release & 0xff);
  }
  return list;
}

}  // namespace

LibcurlCapabilities decideCapabilities(LibcurlVersion compiled, LibcurlVersion running,
                                       std::span<const LibcurlVersion> verified) {
  LibcurlCapabilities capabilities;
  capabilities.numbersConnections = compiled >= kConnectionIds && running >= kConnectionIds;
  capabilities.tracesHttp2 = compiled >= kHttp2Trace && running >= kHttp2Trace;
  // A behaviour of the running library alone.
  capabilities.holdsStreamsUntilSettings = running < kStreamsAfterSettings;
  const std::string offWhy = "libcurl " + dotted(running) + " ";
  // The shift drops the patch byte: 0x080201 is looked up as 0x0802, so one entry covers every
  // patch release.
  if (std::ranges::find(verified, running >> 8) == verified.end()) {
    capabilities.resendsOffReason =
        offWhy + "is not one whose reports of refused requests were checked (" + releases(verified) + ")";
  } else if (running >= kHttp2Trace && !capabilities.tracesHttp2) {
    // From 8.3 a refusal on a reused connection is told only in the HTTP/2 trace.
    capabilities.resendsOffReason = offWhy + "names refused requests only in its HTTP/2 trace, which a build against " +
                                    dotted(compiled) + " cannot turn on";
  }
  // The reason text decides the flag, so a new ground for refusing must fill it in.
  capabilities.resends = capabilities.resendsOffReason.empty();
  return capabilities;
}

const LibcurlCapabilities& libcurlCapabilities() {
  // The build's list (KESTROVAN_RESEND_VERIFIED_LIBCURL in CMakeLists.txt).
  static constexpr auto kVerified = std::to_array<LibcurlVersion>({KESTROVAN_RESEND_VERIFIED_LIBCURL});
  static const LibcurlCapabilities capabilities =
      decideCapabilities(LIBCURL_VERSION_NUM, curl_version_info(CURLVERSION_NOW)->version_num, kVerified);
  return capabilities;
}

}  // namespace kestrovan::http
