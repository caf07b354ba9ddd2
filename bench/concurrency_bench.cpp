// Uploads side by side against a distant service: 40 fonts of 20 KB through a loopback relay
// that adds 60 ms of round-trip time, over HTTP/1.1, over HTTP/2 with TLS, and over HTTP/2
// through Apache httpd taking 4 streams at once and 4 requests a connection (so that
// connections are opened all through the run, each waited for by the tool on libcurl before
// 8.3 until the server's settings are known). The built tool
// one file at a time and with --concurrency 8, against `curl --parallel --parallel-max 8` on
// the same files in the same run, and the floors of 40 and of 40 / 8 + 1 round trips.
//
//   concurrency_bench [ROUNDS]   (default 3; the median of the rounds is shown; needs node,
//                                 curl and tools/stand-in/node_modules)

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "child_run.h"
#include "cli_run.h"
#include "latency_relay.h"
#include "product_version.h"
#include "stand_in.h"
#include "temp_dir.h"

namespace {

using kestrovan::bench::ChildSpec;
using kestrovan::bench::LatencyRelay;
using kestrovan::bench::median;
using kestrovan::bench::runChild;
using kestrovan::testing::Apache;
using kestrovan::testing::StandIn;
using kestrovan::testing::TempDir;

constexpr int kFonts = 40;
constexpr std::size_t kFontBytes = 20'000;
constexpr std::chrono::milliseconds kRoundTrip{60};
constexpr int kParallel = 8;
const std::string kKey = "org:app:secret";

std::vector<std::string> writeFonts(const TempDir& dir) {
  std::mt19937 random(11);
  std::uniform_int_distribution<int> byte(0, 255);
  dir.mkdir("fonts");
  std::vector<std::string> paths;
  for (int i = 0; i < kFonts; ++i) {
    std::string content("\0\x01\0\0", 4);
    while (content.size() < kFontBytes) content.push_back(static_cast<char>(byte(random)));
    std::string name = "fonts/f";
    name += std::to_string(100 + i);
    name += ".ttf";
    paths.push_back(dir.write(name, content));
  }
  return paths;
}

ChildSpec toolSpec(const StandIn& standIn, const std::string& host, const TempDir& dir, int concurrency) {
  ChildSpec launch;
  launch.argv = {kestrovan::testing::cliPath(), "asset_upload", dir.at("fonts")};
  if (concurrency > 1) launch.argv.insert(launch.argv.end(), {"--concurrency", std::to_string(concurrency)});
  launch.setEnv = {{"KESTROVAN_API_KEY", kKey}, {"KESTROVAN_API_HOST", host}, {"SSL_CERT_FILE", standIn.caFile()}};
  launch.unsetEnv = kestrovan::testing::kNetworkVariables;
  return launch;
}

ChildSpec curlSpec(const StandIn& standIn, const std::string& url, const std::vector<std::string>& files, bool http2) {
  ChildSpec launch;
  launch.argv = {"curl", "--parallel", "--parallel-max", std::to_string(kParallel)};
  for (std::size_t i = 0; i < files.size(); ++i) {
    if (i > 0) launch.argv.emplace_back("--next");
    launch.argv.insert(
        launch.argv.end(),
        {"--silent", "--show-error", "--noproxy", "*", "--cacert", standIn.caFile(), http2 ? "--http2" : "--http1.1",
         "--header", "Authorization: Token " + kKey, "--header", "Accept: application/json", "--header",
         std::string("X-Kestrovan-Cli-Version: ") + kestrovan::kVersion, "--form",
         "asset=@" + files[i] + ";type=application/octet-stream", "--output", "/dev/null", url});
  }
  launch.unsetEnv = kestrovan::testing::kNetworkVariables;
  return launch;
}

struct Mode {
  const char* name;
  bool http2;
  // The port the relay forwards to.
  int port;
};

// " (runs failed: ...)" when any did.
std::string failures(const std::array<int, 3>& failed) {
  if (failed == std::array<int, 3>{}) return "";
  return " (runs failed: default " + std::to_string(failed[0]) + ", --concurrency 8 " + std::to_string(failed[1]) +
         ", curl " + std::to_string(failed[2]) + ")";
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 3;
  StandIn standIn;
  const Apache apache(standIn, 4, 4);
  TempDir dir;
  const std::vector<std::string> files = writeFonts(dir);
  const double oneRoundTrip = std::chrono::duration<double>(kRoundTrip).count();
  const double sequentialFloor = kFonts * oneRoundTrip;
  const double parallelFloor = (kFonts / kParallel + 1) * oneRoundTrip;

  std::printf("%d fonts of %zu bytes, %lld ms round trip, median of %d rounds (s)\n\n", kFonts, kFontBytes,
              static_cast<long long>(kRoundTrip.count()), rounds);
  std::printf("| %-23s | %-11s | %-16s | %-16s | %-12s | %-14s | %-12s |\n", "transport", "default", "--concurrency 8",
              "curl --parallel", "8 / curl", "8 / floor", "default / floor");
  for (const Mode& mode :
       {Mode{"HTTP/1.1", false, standIn.httpPort()}, Mode{"HTTP/2 over TLS", true, standIn.httpsPort()},
        Mode{"HTTP/2, Apache 4 x 4", true, apache.httpsPort()}}) {
    const LatencyRelay relay(mode.port, kRoundTrip);
    const std::string host =
        std::string(mode.http2 ? "https" : "http") + "://127.0.0.1:" + std::to_string(relay.port());
    const std::string url = host + "/v1/orgs/org/apps/app/replay-assets/";
    std::vector<double> sequential;
    std::vector<double> side;
    std::vector<double> curl;
    // Runs that failed: one at a time, eight at once, curl.
    std::array<int, 3> failed{};
    for (int round = 0; round < rounds; ++round) {
      // Interleaved, so that a slow moment of the machine falls on all three alike.
      const auto one = runChild(toolSpec(standIn, host + "/", dir, 1));
      const auto eight = runChild(toolSpec(standIn, host + "/", dir, kParallel));
      const auto reference = runChild(curlSpec(standIn, url, files, mode.http2));
      failed[0] += one.exitCode != 0 ? 1 : 0;
      failed[1] += eight.exitCode != 0 ? 1 : 0;
      failed[2] += reference.exitCode != 0 ? 1 : 0;
      sequential.push_back(one.seconds);
      side.push_back(eight.seconds);
      curl.push_back(reference.seconds);
    }
    const double s = median(sequential);
    const double e = median(side);
    const double c = median(curl);
    std::printf("| %-23s | %11.3f | %16.3f | %16.3f | %11.2fx | %13.2fx | %14.2fx |%s\n", mode.name, s, e, c, e / c,
                e / parallelFloor, s / sequentialFloor, failures(failed).c_str());
  }
  std::printf("\nfloors: %.3f s for %d round trips, %.3f s for %d\n", sequentialFloor, kFonts, parallelFloor,
              kFonts / kParallel + 1);
  return 0;
}
