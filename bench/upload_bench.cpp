// The built `kestrovan-cli asset_upload` against the local stand-in.
//
// 1. N small fonts (1-4 KiB, four kinds of signature) over HTTP/1.1 and over HTTP/2 with TLS:
//    files per second of the whole run against the curl command uploading the same files in
//    one process (one `--next` per file, `-F asset=@file`, the same headers) with connection
//    reuse, the uploads that got an answer of 201 and the connections the stand-in saw.
// 2. Peak RSS of the tool uploading one big font (real bytes), against the goal of
//    file size x 1.1 + 10 MiB.
//
//   upload_bench [N [ROUNDS [BIG_MIB]]]   (default 1000 3 200, 0 skips a part; needs node,
//                                         curl and tools/stand-in/node_modules)

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <fstream>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "child_run.h"
#include "cli_run.h"
#include "stand_in.h"
#include "temp_dir.h"
#include "upload_senders.h"

namespace {

using kestrovan::bench::ChildRun;
using kestrovan::bench::ChildSpec;
using kestrovan::bench::curlSpec;
using kestrovan::bench::curlSucceeded;
using kestrovan::bench::readFile;
using kestrovan::bench::runChild;
using kestrovan::bench::toolSpec;
using kestrovan::bench::toolSucceeded;
using kestrovan::bench::writeSmallFonts;
using kestrovan::testing::StandIn;
using kestrovan::testing::TempDir;

// Writes a WOFF2-signed file of `bytes` pseudo-random bytes, so that every page is real.
std::string writeBigFont(const TempDir& dir, std::size_t bytes) {
  dir.mkdir("big");
  const std::string path = dir.at("big/big.woff2");
  std::ofstream out(path, std::ios::binary);
  std::mt19937_64 random(11);
  std::vector<std::uint64_t> block(1 << 17);
  std::size_t written = 0;
  while (written < bytes) {
    for (auto& word : block) word = random();
    if (written == 0) std::memcpy(block.data(), "wOF2", 4);
    const std::size_t n = std::min(bytes - written, block.size() * sizeof(std::uint64_t));
    out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(n));
    written += n;
  }
  return path;
}

struct Sender {
  const char* name;
  ChildSpec launch;
  /// Counts the uploads that succeeded, from the sender's standard output.
  std::size_t (*succeeded)(const std::string& out);
};

struct Outcome {
  ChildRun run;
  std::size_t succeeded = 0;
  std::size_t seen = 0;
  std::size_t connections = 0;
};

Outcome runSender(const StandIn& standIn, const Sender& sender) {
  standIn.reset();
  Outcome outcome;
  outcome.run = runChild(sender.launch);
  outcome.succeeded = sender.succeeded(readFile(sender.launch.stdoutPath));
  std::set<int> connections;
  const auto seen = standIn.requests();
  for (const auto& request : seen) connections.insert(request.connection);
  outcome.seen = seen.size();
  outcome.connections = connections.size();
  return outcome;
}

void throughput(const StandIn& standIn, const TempDir& scratch, const std::vector<std::string>& files, int rounds) {
  const std::string fontDir = scratch.at("fonts");
  const std::string path = "v1/orgs/org/apps/app/replay-assets/";
  struct Mode {
    const char* name;
    std::string host;
    bool http2;
  };
  const Mode modes[] = {{"HTTP/1.1 plain", standIn.httpUrl("/"), false},
                        {"HTTP/2 over TLS", standIn.httpsUrl("/"), true}};
  const std::size_t n = files.size();

  std::printf("%zu small fonts (1-4 KiB), %d interleaved rounds\n\n", n, rounds);
  std::printf("| %-16s | %-14s | %8s | %-11s | %11s | %-19s | %15s |\n", "protocol", "sender", "files/s", "range",
              "CPU µs/file", "201s, worst round", "connections max");
  std::printf(
      "|------------------|----------------|----------|-------------|-------------|---------------------|--------------"
      "---|\n");
  for (const Mode& mode : modes) {
    // The endpoint the tool builds: host + "/v1/...", so "//v1" with a host ending in "/".
    const std::string url = mode.host + "/" + path;
    const Sender senders[] = {
        {"kestrovan-cli", toolSpec(kestrovan::testing::cliPath(), standIn, mode.host, fontDir, scratch), toolSucceeded},
        {"curl command", curlSpec(standIn, url, files, mode.http2, scratch), curlSucceeded},
    };
    // Warms the server's JIT up and stores every content once (the stand-in stores each
    // content once), on fewer requests than the HTTP/2 reset budget of one connection.
    const std::vector<std::string> warm(files.begin(),
                                        files.begin() + static_cast<long>(std::min<std::size_t>(n, 900)));
    runChild(curlSpec(standIn, url, warm, mode.http2, scratch));
    if (n > warm.size())
      runChild(
          curlSpec(standIn, url, {files.begin() + static_cast<long>(warm.size()), files.end()}, mode.http2, scratch));

    std::vector<std::vector<Outcome>> outcomes(std::size(senders));
    for (int round = 0; round < rounds; ++round) {
      for (std::size_t s = 0; s < std::size(senders); ++s) outcomes[s].push_back(runSender(standIn, senders[s]));
    }
    std::vector<double> rates[std::size(senders)];
    std::vector<double> cpu[std::size(senders)];
    for (std::size_t s = 0; s < std::size(senders); ++s) {
      const Outcome* worst = &outcomes[s].front();
      std::size_t connections = 0;
      for (const Outcome& o : outcomes[s]) {
        rates[s].push_back(static_cast<double>(n) / o.run.seconds);
        cpu[s].push_back(o.run.cpuSeconds * 1e6 / static_cast<double>(n));
        if (o.succeeded < worst->succeeded) worst = &o;
        connections = std::max(connections, o.connections);
      }
      const std::string answers = std::to_string(worst->succeeded) + " of " + std::to_string(worst->seen);
      const double rate = kestrovan::bench::median(rates[s]);
      const std::string range =
          std::to_string(std::lround(rates[s].front())) + "-" + std::to_string(std::lround(rates[s].back()));
      std::printf("| %-16s | %-14s | %8.0f | %-11s | %11.0f | %-19s | %15zu |\n", mode.name, senders[s].name, rate,
                  range.c_str(), kestrovan::bench::median(cpu[s]), answers.c_str(), connections);
    }
    std::printf("| %-16s | %-14s | %7.2fx | %-11s | %11s | %-19s | %15s |\n", mode.name, "tool / curl",
                kestrovan::bench::median(rates[0]) / kestrovan::bench::median(rates[1]), "", "", "", "");
  }
  std::printf(
      "\nfiles/s and CPU (the sender's own user + system time) are medians of the rounds, range the\n"
      "slowest and fastest round;\n"
      "201s: the uploads answered 201 of the requests the stand-in saw, in the round with fewest;\n"
      "connections: the most the stand-in saw in one round.\n\n");
}

void peakRss(const StandIn& standIn, std::size_t mib) {
  const TempDir scratch;
  const std::size_t bytes = mib << 20;
  writeBigFont(scratch, bytes);
  const double goalMiB = static_cast<double>(mib) * 1.1 + 10;
  std::printf("Peak RSS uploading one %zu MiB font (goal: at most %.0f MiB)\n\n", mib, goalMiB);
  std::printf("| %-16s | %13s | %11s | %s\n", "protocol", "peak RSS MiB", "x file size", "result");
  std::printf("|------------------|---------------|-------------|\n");
  const std::pair<const char*, std::string> hosts[] = {{"HTTP/1.1 plain", standIn.httpUrl("/")},
                                                       {"HTTP/2 over TLS", standIn.httpsUrl("/")}};
  for (const auto& [name, host] : hosts) {
    standIn.reset();
    const ChildSpec launch = toolSpec(kestrovan::testing::cliPath(), standIn, host, scratch.at("big"), scratch);
    const ChildRun run = runChild(launch);
    const double rssMiB = static_cast<double>(run.maxRssKiB) / 1024;
    const bool uploaded = run.exitCode == 0 && toolSucceeded(readFile(launch.stdoutPath)) == 1;
    std::printf("| %-16s | %13.1f | %11.2f | %s%s\n", name, rssMiB, rssMiB / static_cast<double>(mib),
                uploaded ? "uploaded" : "UPLOAD FAILED", rssMiB <= goalMiB ? "" : ", over the goal");
    standIn.reset();
  }
  std::printf("\n");
}

}  // namespace

int main(int argc, char** argv) try {
  const std::size_t n = argc > 1 ? static_cast<std::size_t>(std::strtoul(argv[1], nullptr, 10)) : 1000;
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 3;
  const std::size_t bigMiB = argc > 3 ? static_cast<std::size_t>(std::strtoul(argv[3], nullptr, 10)) : 200;
  const StandIn standIn;
  if (n > 0) {
    const TempDir scratch;
    throughput(standIn, scratch, writeSmallFonts(scratch, n), rounds);
  }
  if (bigMiB > 0) peakRss(standIn, bigMiB);
  return 0;
} catch (const std::exception& e) {
  std::fprintf(stderr, "upload_bench: %s\n", e.what());
  return 1;
}
