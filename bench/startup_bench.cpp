// Start-up cost: `kestrovan-cli version` against /bin/true, and against `curl --version`,
// which loads the same libcurl and its libraries; run in turn, each from spawn to exit
// with its output sent to /dev/null. Prints the mean and the median per run.
//
//   startup_bench [RUNS]   (default 500 of each)

#include <cstdio>
#include <cstdlib>
#include <numeric>
#include <string>
#include <vector>

#include "child_run.h"
#include "cli_run.h"

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::atoi(argv[1]) : 500;
  struct Program {
    const char* name;
    kestrovan::bench::ChildSpec launch;
    std::vector<double> seconds;
  };
  Program programs[] = {{"kestrovan-cli version", {}, {}}, {"/bin/true", {}, {}}, {"curl --version", {}, {}}};
  programs[0].launch.argv = {kestrovan::testing::cliPath(), "version"};
  programs[1].launch.argv = {"/bin/true"};
  programs[2].launch.argv = {"curl", "--version"};
  for (int i = 0; i < runs; ++i) {
    for (Program& program : programs) {
      const kestrovan::bench::ChildRun run = kestrovan::bench::runChild(program.launch);
      if (run.exitCode != 0) {
        std::fprintf(stderr, "startup_bench: %s exited with %d\n", program.name, run.exitCode);
        return 1;
      }
      program.seconds.push_back(run.seconds);
    }
  }
  std::printf("%d runs of each, in turn\n\n", runs);
  std::printf("| %-22s | %9s | %11s |\n", "program", "mean ms", "median ms");
  std::printf("|------------------------|-----------|-------------|\n");
  for (Program& program : programs) {
    const double mean = std::accumulate(program.seconds.begin(), program.seconds.end(), 0.0) /
                        static_cast<double>(program.seconds.size());
    std::printf("| %-22s | %9.3f | %11.3f |\n", program.name, mean * 1e3,
                kestrovan::bench::median(program.seconds) * 1e3);
  }
  return 0;
}
