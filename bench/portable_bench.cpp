// The self-contained program (scripts/build-portable.sh) side by side with this build's, which
// loads the distribution's libcurl and its libraries, in one run:
// 1. start-up: `version` of each against /bin/true, in turn, from spawn to exit (goal: the
//    self-contained one at most 0.6 x the distribution build);
// 2. N small fonts over HTTP/2 with TLS and over HTTP/1.1 to the local stand-in: files per
//    second of each, and of the curl command sending the same files (goal: no slower);
// 3. the size of each program stripped (goal: the self-contained one at most 12 MB).
//
//   portable_bench [PROGRAM [RUNS [N [ROUNDS]]]]   (default build-portable/kestrovan-cli, 300,
//                                                  500, 5; needs node, curl and the stand-in)

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <utility>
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

// A child that runs `argv` with the benchmark's environment, its output thrown away.
ChildSpec command(std::vector<std::string> argv) {
  ChildSpec launch;
  launch.argv = std::move(argv);
  return launch;
}

struct Timed {
  const char* name;
  ChildSpec launch;
  std::vector<double> seconds;
  /// The child's own user + system time per run.
  std::vector<double> cpuSeconds;
};

// Runs every program `runs` times in turn, keeping each run's wall time; false when one failed.
bool runInTurn(std::vector<Timed>& programs, int runs) {
  for (int i = 0; i < runs; ++i) {
    for (Timed& program : programs) {
      const ChildRun run = runChild(program.launch);
      if (run.exitCode != 0) {
        std::fprintf(stderr, "portable_bench: %s exited with %d\n", program.name, run.exitCode);
        return false;
      }
      program.seconds.push_back(run.seconds);
    }
  }
  return true;
}

bool startup(const std::string& portable, int runs) {
  std::vector<Timed> programs = {{"self-contained version", command({portable, "version"}), {}, {}},
                                 {"distribution version", command({kestrovan::testing::cliPath(), "version"}), {}, {}},
                                 {"/bin/true", command({"/bin/true"}), {}, {}}};
  if (!runInTurn(programs, runs)) return false;
  std::printf("Start-up, %d runs of each in turn\n\n| %-24s | %9s |\n|--------------------------|-----------|\n", runs,
              "program", "median ms");
  for (Timed& program : programs) std::printf("| %-24s | %9.3f |\n", program.name, median(program.seconds) * 1e3);
  std::printf("\nself-contained / distribution: %.2fx (goal: at most 0.60x)\n\n",
              median(programs[0].seconds) / median(programs[1].seconds));
  return true;
}

bool uploads(const std::string& portable, std::size_t n, int rounds) {
  const StandIn standIn;
  const TempDir scratch;
  const std::vector<std::string> files = kestrovan::bench::writeSmallFonts(scratch, n);
  const std::string fonts = scratch.at("fonts");
  std::printf("Uploads of %zu small fonts (1-4 KiB), %d rounds in turn\n\n", n, rounds);
  std::printf("| %-16s | %-18s | %8s | %11s |\n|------------------|--------------------|----------|-------------|\n",
              "protocol", "sender", "files/s", "CPU µs/file");
  for (const bool http2 : {true, false}) {
    const std::string host = http2 ? standIn.httpsUrl("/") : standIn.httpUrl("/");
    const std::string url = host + "/v1/orgs/org/apps/app/replay-assets/";
    std::vector<Timed> senders = {
        {"self-contained", kestrovan::bench::toolSpec(portable, standIn, host, fonts, scratch), {}, {}},
        {"distribution",
         kestrovan::bench::toolSpec(kestrovan::testing::cliPath(), standIn, host, fonts, scratch),
         {},
         {}},
        {"curl command", kestrovan::bench::curlSpec(standIn, url, files, http2, scratch), {}, {}}};
    // Every content stored once before timing: the stand-in stores each content once.
    runChild(senders[2].launch);
    for (int round = 0; round < rounds; ++round) {
      for (Timed& sender : senders) {
        standIn.reset();
        const ChildRun run = runChild(sender.launch);
        const std::string out = readFile(sender.launch.stdoutPath);
        const std::size_t done =
            &sender == &senders[2] ? kestrovan::bench::curlSucceeded(out) : kestrovan::bench::toolSucceeded(out);
        if (done != n) {
          std::fprintf(stderr, "portable_bench: %s uploaded %zu of %zu\n", sender.name, done, n);
          return false;
        }
        sender.seconds.push_back(static_cast<double>(n) / run.seconds);
        sender.cpuSeconds.push_back(run.cpuSeconds * 1e6 / static_cast<double>(n));
      }
    }
    const char* protocol = http2 ? "HTTP/2 over TLS" : "HTTP/1.1 plain";
    for (Timed& sender : senders) {
      std::printf("| %-16s | %-18s | %8.0f | %11.0f |\n", protocol, sender.name, median(sender.seconds),
                  median(sender.cpuSeconds));
    }
    std::printf("| %-16s | %-18s | %7.2fx | %10.2fx |\n", protocol, "self-cont./distr.",
                median(senders[0].seconds) / median(senders[1].seconds),
                median(senders[0].cpuSeconds) / median(senders[1].cpuSeconds));
  }
  std::printf("\nfiles/s and CPU (the sender's own user + system time): medians of the rounds\n\n");
  return true;
}

long long fileSize(const std::string& path) {
  struct stat status {};
  return ::stat(path.c_str(), &status) == 0 ? static_cast<long long>(status.st_size) : -1;
}

bool sizes(const std::string& portable) {
  const TempDir scratch;
  const std::string stripped = scratch.at("distribution");
  if (runChild(command({"strip", "--strip-all", "-o", stripped, kestrovan::testing::cliPath()})).exitCode != 0) {
    return false;
  }
  const std::string strippedPortable = scratch.at("self-contained");
  if (runChild(command({"strip", "--strip-all", "-o", strippedPortable, portable})).exitCode != 0) return false;
  std::printf("Stripped size (goal: the self-contained program at most 12 MB)\n\n");
  std::printf("| %-40s | %10s |\n|------------------------------------------|------------|\n", "program", "MB");
  std::printf("| %-40s | %10.2f |\n", "self-contained", static_cast<double>(fileSize(strippedPortable)) / 1e6);
  std::printf("| %-40s | %10.2f |\n", "distribution (its shared libraries apart)",
              static_cast<double>(fileSize(stripped)) / 1e6);
  return true;
}

}  // namespace

int main(int argc, char** argv) try {
  const std::string portable = argc > 1 ? argv[1] : KESTROVAN_PORTABLE_PROGRAM;
  const int runs = argc > 2 ? std::atoi(argv[2]) : 300;
  const std::size_t n = argc > 3 ? static_cast<std::size_t>(std::strtoul(argv[3], nullptr, 10)) : 500;
  const int rounds = argc > 4 ? std::atoi(argv[4]) : 5;
  if (fileSize(portable) < 0) {
    std::fprintf(stderr, "portable_bench: no %s: build it with scripts/build-portable.sh\n", portable.c_str());
    return 1;
  }
  return startup(portable, runs) && uploads(portable, n, rounds) && sizes(portable) ? 0 : 1;
} catch (const std::exception& e) {
  std::fprintf(stderr, "portable_bench: %s\n", e.what());
  return 1;
}
