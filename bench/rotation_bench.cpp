// The built `kestrovan-cli asset_upload` through nginx (HTTP/2 with TLS, reverse proxy in
// front of the stand-in) that ends every client connection after `keepalive_requests`
// requests, against the same nginx that practically never does: files per second, the tool's
// CPU time per file (steadier than the rate on a busy machine), uploads lost (fonts without
// "Cached Asset URL") and uploads the stand-in processed.
//
//   rotation_bench [N [ROUNDS [KEEPALIVE_REQUESTS]]]   (default 2000 3 100; needs node, nginx
//                                                      and tools/stand-in/node_modules)

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <exception>
#include <random>
#include <string>
#include <vector>

#include "child_run.h"
#include "cli_run.h"
#include "stand_in.h"
#include "temp_dir.h"

namespace {

using kestrovan::bench::ChildSpec;
using kestrovan::bench::readFile;
using kestrovan::bench::runChild;
using kestrovan::testing::Nginx;
using kestrovan::testing::StandIn;
using kestrovan::testing::TempDir;

const std::string kKey = "org:app:secret";
constexpr int kUnlimited = 100'000'000;

// `count` TrueType fonts of 2 KiB, each with content of its own.
void writeFonts(const TempDir& dir, std::size_t count) {
  std::mt19937 random(5);
  for (std::size_t i = 0; i < count; ++i) {
    std::string content(2048, '\0');
    content.replace(0, 4, std::string("\0\x01\0\0", 4));
    for (std::size_t b = 4; b < content.size(); ++b) content[b] = static_cast<char>(random());
    dir.write("fonts/font" + std::to_string(i) + ".ttf", content);
  }
}

std::size_t countOf(const std::string& text, const std::string& what) {
  std::size_t count = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++count;
  return count;
}

struct Setting {
  Setting(const char* settingName, int requests) : name(settingName), keepaliveRequests(requests) {}
  const char* name;
  int keepaliveRequests;
  std::vector<double> rates;
  std::vector<double> cpuMicros;
  std::size_t worstLost = 0;
  std::size_t mostProcessed = 0;
  int worstExit = 0;
};

void runOnce(const StandIn& standIn, const Nginx& nginx, const TempDir& dir, std::size_t n, Setting& setting) {
  standIn.reset();
  ChildSpec launch;
  launch.argv = {kestrovan::testing::cliPath(), "asset_upload", dir.at("fonts")};
  launch.setEnv = {
      {"KESTROVAN_API_KEY", kKey}, {"KESTROVAN_API_HOST", nginx.httpsUrl("/")}, {"SSL_CERT_FILE", standIn.caFile()}};
  launch.unsetEnv = kestrovan::testing::kNetworkVariables;
  launch.stdoutPath = dir.at("tool.out");
  launch.stderrPath = dir.at("tool.err");
  const kestrovan::bench::ChildRun run = runChild(launch);
  const std::size_t cached = countOf(readFile(launch.stdoutPath), "\"message\":\"Cached Asset URL\"");
  setting.rates.push_back(static_cast<double>(n) / run.seconds);
  setting.cpuMicros.push_back(run.cpuSeconds * 1e6 / static_cast<double>(n));
  setting.worstLost = std::max(setting.worstLost, n - std::min(n, cached));
  setting.mostProcessed = std::max(setting.mostProcessed, standIn.requests().size());
  setting.worstExit = std::max(setting.worstExit, run.exitCode);
}

}  // namespace

int main(int argc, char** argv) try {
  const std::size_t n = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 2000;
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 3;
  const int keepalive = argc > 3 ? std::atoi(argv[3]) : 100;

  TempDir dir;
  writeFonts(dir, n);
  StandIn standIn;
  std::vector<Setting> settings{{"rotating", keepalive}, {"unlimited", kUnlimited}};
  std::deque<Nginx> proxies;
  for (const Setting& setting : settings) proxies.emplace_back(standIn, setting.keepaliveRequests);

  // Interleaved, with the order turned each round, so that neither setting has the warmer machine.
  for (int round = 0; round < rounds; ++round) {
    for (std::size_t k = 0; k < settings.size(); ++k) {
      const std::size_t s = (k + static_cast<std::size_t>(round)) % settings.size();
      runOnce(standIn, proxies[s], dir, n, settings[s]);
    }
  }

  std::printf("%zu fonts of 2 KiB through nginx over HTTP/2+TLS, %d interleaved rounds\n\n", n, rounds);
  std::printf("| %-10s | %-18s | %8s | %-13s | %-12s | %-10s | %-15s | %-10s |\n", "setting", "keepalive_requests",
              "files/s", "range", "CPU us/file", "worst lost", "most processed", "worst exit");
  std::printf(
      "|------------|--------------------|----------|---------------|--------------|------------|-----------------|----"
      "--------|\n");
  for (Setting& setting : settings) {
    const auto [low, high] = std::minmax_element(setting.rates.begin(), setting.rates.end());
    const double lowRate = *low;
    const double highRate = *high;
    std::printf("| %-10s | %18d | %8.0f | %5.0f-%-7.0f | %12.0f | %10zu | %15zu | %10d |\n", setting.name,
                setting.keepaliveRequests, kestrovan::bench::median(setting.rates), lowRate, highRate,
                kestrovan::bench::median(setting.cpuMicros), setting.worstLost, setting.mostProcessed,
                setting.worstExit);
  }
  std::printf("\nrotating / unlimited: rate %.3f, CPU per file %.3f\n",
              kestrovan::bench::median(settings[0].rates) / kestrovan::bench::median(settings[1].rates),
              kestrovan::bench::median(settings[0].cpuMicros) / kestrovan::bench::median(settings[1].cpuMicros));
  return 0;
} catch (const std::exception& error) {
  std::fprintf(stderr, "rotation_bench: %s\n", error.what());
  return 1;
}
