// CPU time per upload of the built tool against `curl --parallel --parallel-max K`, side by side
// in one run: 2,000 fonts of 20 KB to the local stand-in, K = 1, 8 and 64 in flight, over HTTP/1.1
// (plain) and over HTTP/2 with TLS. A sender's CPU time is its own user + system time, from wait4,
// the stand-in's left out. How long the stand-in's main thread ran, and waited for a CPU, over the
// run's wall time says whether the server set the pace: its JavaScript runs on that one thread, so
// near 100% it would hide the senders' difference in wall time.
//
// Over HTTP/2 the stand-in ends a connection after about a thousand quick requests from libcurl
// 7.88 (docs/architecture.md): the tool sends the upload in flight again on a new connection,
// curl reports it failed, which the uploaded column shows.
//
//   parallel_cpu_bench [ROUNDS]   (default 3, medians of the rounds; needs node, curl and
//                                 tools/stand-in/node_modules)

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <sstream>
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
using kestrovan::bench::median;
using kestrovan::bench::readFile;
using kestrovan::bench::runChild;
using kestrovan::testing::StandIn;
using kestrovan::testing::TempDir;

constexpr std::size_t kFonts = 2000;
constexpr std::size_t kFontBytes = 20'000;
constexpr int kInFlight[] = {1, 8, 64};

// How long the stand-in's main thread, which runs all its JavaScript, has been on a CPU and waiting
// for one (on a busy machine a server may be slow for want of a CPU while using little of one).
struct ThreadTimes {
  double running = 0;
  double waiting = 0;
};

ThreadTimes mainThreadTimes(pid_t pid) {
  std::istringstream fields(readFile("/proc/" + std::to_string(pid) + "/schedstat"));
  double runningNs = 0;
  double waitingNs = 0;
  fields >> runningNs >> waitingNs;
  return {runningNs / 1e9, waitingNs / 1e9};
}

std::string loadAverage() {
  std::string load = readFile("/proc/loadavg");
  return load.substr(0, load.find(' ', load.find(' ', load.find(' ') + 1) + 1));
}

// A curl config file (-K) with one entry per file, separated by `next`: the tool's requests, each
// answer's status on stderr for counting (the bodies thrown away).
std::string writeCurlConfig(const StandIn& standIn, const std::string& url, const std::vector<std::string>& files,
                            bool http2, const TempDir& scratch) {
  std::string path = scratch.at(http2 ? "curl-h2.conf" : "curl-http1.conf");
  std::ofstream out(path);
  for (std::size_t i = 0; i < files.size(); ++i) {
    if (i > 0) out << "next\n";
    out << "output = \"/dev/null\"\nwrite-out = \"%{stderr}%{http_code}\\n\"\nfail\n";
    for (const auto& [name, value] : kestrovan::bench::curlUploadOptions(standIn, url, files[i], http2)) {
      out << name;
      if (!value.empty()) out << " = \"" << value << '"';
      out << '\n';
    }
  }
  return path;
}

ChildSpec curlSpec(const std::string& config, int inFlight, const TempDir& scratch) {
  ChildSpec launch;
  // curl 7.88 draws its parallel progress meter even with --silent; only errors and the statuses
  // belong on stderr.
  launch.argv = {"curl", "--no-progress-meter", "--parallel", "--parallel-max", std::to_string(inFlight), "--config",
                 config};
  launch.unsetEnv = kestrovan::testing::kNetworkVariables;
  launch.stderrPath = scratch.at("curl.err");
  return launch;
}

ChildSpec toolSpec(const StandIn& standIn, const std::string& host, int inFlight, const TempDir& scratch) {
  ChildSpec launch =
      kestrovan::bench::toolSpec(kestrovan::testing::cliPath(), standIn, host, scratch.at("fonts"), scratch);
  // One at a time is the default, which runs without the flag.
  if (inFlight > 1) launch.argv.insert(launch.argv.begin() + 2, {"--concurrency", std::to_string(inFlight)});
  return launch;
}

struct Runs {
  std::vector<double> cpuMicros;
  std::vector<double> seconds;
  /// Of the run's wall time, the share the stand-in's main thread ran and waited for a CPU, in %.
  std::vector<double> serverRunning;
  std::vector<double> serverWaiting;
  /// The fewest uploads that succeeded in a round, and the most requests the stand-in saw.
  std::size_t uploaded = kFonts;
  std::size_t seen = 0;
  int failedRuns = 0;
};

void measure(const StandIn& standIn, const ChildSpec& launch, bool tool, Runs& runs) {
  standIn.reset();
  const ThreadTimes before = mainThreadTimes(standIn.pid());
  const ChildRun run = runChild(launch);
  const ThreadTimes after = mainThreadTimes(standIn.pid());
  runs.cpuMicros.push_back(run.cpuSeconds * 1e6 / kFonts);
  runs.seconds.push_back(run.seconds);
  runs.serverRunning.push_back(100 * (after.running - before.running) / run.seconds);
  runs.serverWaiting.push_back(100 * (after.waiting - before.waiting) / run.seconds);
  const std::size_t uploaded = tool ? kestrovan::bench::toolSucceeded(readFile(launch.stdoutPath))
                                    : kestrovan::bench::curlSucceeded(readFile(launch.stderrPath));
  runs.uploaded = std::min(runs.uploaded, uploaded);
  runs.seen = std::max(runs.seen, standIn.requests().size());
  runs.failedRuns += run.exitCode != 0 ? 1 : 0;
}

// "RUNNING+WAITING", the stand-in's medians in %.
std::string serverShare(Runs& runs) {
  return std::to_string(std::lround(median(runs.serverRunning))) + "+" +
         std::to_string(std::lround(median(runs.serverWaiting)));
}

std::string counts(const Runs& runs) {
  std::string text = std::to_string(runs.uploaded) + " (" + std::to_string(runs.seen) + ")";
  if (runs.failedRuns > 0) text += ", " + std::to_string(runs.failedRuns) + " failed";
  return text;
}

}  // namespace

int main(int argc, char** argv) try {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
  const std::string loadBefore = loadAverage();
  const StandIn standIn({}, kestrovan::testing::RequestBodies::kHashAndSize);
  const TempDir scratch;
  const std::vector<std::string> files = kestrovan::bench::writeFonts(scratch, kFonts, kFontBytes, kFontBytes);

  std::printf("%zu fonts of %zu bytes, %d rounds (tool, then curl, at each K), medians; %ld cores\n\n", kFonts,
              kFontBytes, rounds, sysconf(_SC_NPROCESSORS_ONLN));
  // "µ" takes two bytes of a width.
  std::printf("| %-15s | %2s | %13s | %13s | %9s | %11s | %11s | %9s | %-11s | %-11s | %-13s | %-13s |\n", "protocol",
              "K", "tool µs/up", "curl µs/up", "CPU t/c", "tool wall s", "curl wall s", "wall t/c", "server tool",
              "server curl", "tool uploaded", "curl uploaded");
  std::printf(
      "|-----------------|----|--------------|--------------|-----------|-------------|-------------|-------"
      "----|-------------|-------------|---------------|---------------|\n");
  for (const bool http2 : {false, true}) {
    const std::string host = http2 ? standIn.httpsUrl("") : standIn.httpUrl("");
    const std::string config =
        writeCurlConfig(standIn, host + "/v1/orgs/org/apps/app/replay-assets/", files, http2, scratch);
    // Every content stored and the server's code compiled before timing.
    runChild(toolSpec(standIn, host, 8, scratch));
    for (const int inFlight : kInFlight) {
      Runs tool;
      Runs curl;
      for (int round = 0; round < rounds; ++round) {
        measure(standIn, toolSpec(standIn, host, inFlight, scratch), true, tool);
        measure(standIn, curlSpec(config, inFlight, scratch), false, curl);
      }
      const double toolCpu = median(tool.cpuMicros);
      const double curlCpu = median(curl.cpuMicros);
      const double toolSeconds = median(tool.seconds);
      const double curlSeconds = median(curl.seconds);
      std::printf(
          "| %-15s | %2d | %12.0f | %12.0f | %8.2fx | %11.3f | %11.3f | %8.2fx | %-11s | %-11s | %-13s | %-13s |\n",
          http2 ? "HTTP/2 over TLS" : "HTTP/1.1 plain", inFlight, toolCpu, curlCpu, toolCpu / curlCpu, toolSeconds,
          curlSeconds, toolSeconds / curlSeconds, serverShare(tool).c_str(), serverShare(curl).c_str(),
          counts(tool).c_str(), counts(curl).c_str());
    }
  }
  std::printf(
      "\nµs/up: the sender's own user + system CPU time per upload; server: the share of the run's wall\n"
      "time the stand-in's main thread ran + waited for a CPU, in %%; uploaded: the fewest that\n"
      "succeeded in a round (the tool's \"Cached Asset URL\" lines, curl's answers of 201) and, in\n"
      "brackets, the most requests the stand-in saw; then any runs that exited with a failure.\n"
      "Load average (1, 5, 15 min) before: %s, after: %s\n",
      loadBefore.c_str(), loadAverage().c_str());
  return 0;
} catch (const std::exception& e) {
  std::fprintf(stderr, "parallel_cpu_bench: %s\n", e.what());
  return 1;
}
