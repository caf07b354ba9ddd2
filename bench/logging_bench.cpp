// Cost of building and formatting one typical log line, without writing it.
#include <benchmark/benchmark.h>

#include <ctime>

#include "errors/error.h"
#include "logging/logger.h"
#include "logging/nested_object.h"

namespace {

// The logger and the error are built once, before the loop, so an iteration times only the chain
// from err() to finishLine() and the freeing of the string.
void BM_FormatTypicalErrorEvent(benchmark::State& state) {
  // Sets up the time zone ahead of the loop, which keeps this call out of the measured time.
  tzset();
  const kestrovan::logging::Logger logger(-1, "/dev/stdout", "kestrovan-cli", -1);
  const kestrovan::Error failure("open fonts/subdir/NotoSans-Regular.ttf: permission denied");
  for (auto _ : state) {
    std::string line = logger.err(failure)
                           .str("filepath", "fonts/subdir/NotoSans-Regular.ttf")
                           .finishLine("Error occurred while opening file");
    // Nothing else reads the line, so this keeps the compiler from dropping the work that made it.
    benchmark::DoNotOptimize(line);
  }
}
BENCHMARK(BM_FormatTypicalErrorEvent);

void BM_FormatEventWithNestedObject(benchmark::State& state) {
  tzset();
  const kestrovan::logging::Logger logger(-1, "/dev/stdout", "kestrovan-cli", -1);
  const kestrovan::json::JsonObject reply{{"status", "failed"}, {"code", 7}, {"retry_after", 1.5}};
  for (auto _ : state) {
    // makeNestedObject runs in every iteration, so its cost counts too, unlike that of building
    // reply.
    std::string line = logger.error()
                           .object("response_body", kestrovan::logging::makeNestedObject(reply))
                           .str("filepath", "fonts/subdir/NotoSans-Regular.ttf")
                           .finishLine("Response body missing expected field 'error' or 'cached_asset_url'");
    benchmark::DoNotOptimize(line);
  }
}
BENCHMARK(BM_FormatEventWithNestedObject);

}  // namespace

BENCHMARK_MAIN();
