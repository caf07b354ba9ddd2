// Peak RSS of `kestrovan-cli asset_upload --concurrency 8` when the first upload stalls while
// every later one ends with a 1 MiB answer that is logged whole: what the results held back
// for their turn cost. The stalled answer is held for 10 s (then the stand-in's 408).
//
//   stalled_memory_bench [FILES...]   (default 600 3000; KESTROVAN_CLI picks another binary;
//                                      needs node and tools/stand-in/node_modules)

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <vector>

#include "child_run.h"
#include "cli_run.h"
#include "stand_in.h"
#include "temp_dir.h"

namespace {

using kestrovan::bench::ChildRun;
using kestrovan::bench::ChildSpec;
using kestrovan::bench::runChild;
using kestrovan::testing::ScriptedAnswer;
using kestrovan::testing::StandIn;
using kestrovan::testing::TempDir;

constexpr int kConcurrency = 8;
constexpr long long kAnswerBytes = 1 << 20;

std::string binary() {
  const char* chosen = std::getenv("KESTROVAN_CLI");
  return chosen != nullptr ? chosen : kestrovan::testing::cliPath();
}

void measure(const StandIn& standIn, int files) {
  const TempDir scratch;
  for (int i = 0; i < files; ++i) {
    scratch.write("fonts/" + std::to_string(i) + ".ttf", std::string("\0\x01\0\0\0\x0b\0\x80", 8) + std::to_string(i));
  }
  // The first request to arrive waits for more requests than the run sends: it stalls.
  std::vector<ScriptedAnswer> script{
      {.status = 201, .body = R"({"cached_asset_url":"u"})", .awaitRequests = files + 1}};
  script.resize(static_cast<std::size_t>(files), {.status = 200, .body = R"({"a":1})", .padBytes = kAnswerBytes});
  standIn.reset();
  standIn.script(script);

  ChildSpec launch;
  launch.argv = {binary(), "asset_upload", "--concurrency", std::to_string(kConcurrency), scratch.at("fonts")};
  launch.setEnv = {{"KESTROVAN_API_KEY", "org:app:secret"}, {"KESTROVAN_API_HOST", standIn.httpUrl("")}};
  launch.unsetEnv = kestrovan::testing::kNetworkVariables;
  const ChildRun run = runChild(launch);
  std::printf("| %6d | %11d | %9.0f | %7.1f | %9d |\n", files, kConcurrency, static_cast<double>(run.maxRssKiB) / 1024,
              run.seconds, run.exitCode);
}

}  // namespace

int main(int argc, char** argv) try {
  std::vector<int> counts;
  for (int i = 1; i < argc; ++i) counts.push_back(std::atoi(argv[i]));
  if (counts.empty()) counts = {600, 3000};
  const StandIn standIn;
  std::printf("binary: %s\n\n", binary().c_str());
  std::printf("| %6s | %11s | %9s | %7s | %9s |\n", "files", "concurrency", "peak MiB", "seconds", "exit");
  std::printf("|--------|-------------|-----------|---------|-----------|\n");
  for (int files : counts) measure(standIn, files);
  std::printf("\npeak: the tool's ru_maxrss; every answer but the stalled one is 1 MiB, logged whole.\n");
  return 0;
} catch (const std::exception& e) {
  std::fprintf(stderr, "stalled_memory_bench: %s\n", e.what());
  return 1;
}
