// The built binary under pressure: answers without end, a stalled upload with many results
// behind it, few descriptors, a font it cannot read, a signal in the middle of a line, a
// stalled TLS handshake. Each case ends bounded, every line whole, with an exit status that
// says what happened.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <future>
#include <optional>
#include <thread>

#include "pipe.h"
#include "upload_run.h"

namespace kestrovan::testing {
namespace {

using ::testing::AllOf;
using ::testing::ContainsRegex;
using ::testing::Each;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::StartsWith;

/// How a case runs the tool, beyond `asset_upload ARGS...` against the stand-in.
struct PressureRun {
  std::vector<std::string> args{"fonts"};
  std::map<std::string, std::string> env;
  /// The run's soft and hard RLIMIT_NOFILE.
  std::optional<int> descriptorLimit;
  /// The run's soft and hard RLIMIT_AS, in bytes.
  std::optional<long long> addressSpaceLimit;
  /// Even as root, the run meets files' permission bits.
  bool withoutAccessOverride = false;
  /// Sent once standard output, a pipe nobody reads meanwhile, holds `signalAtBytes` bytes
  /// and the stand-in has seen `signalAtRequests` requests.
  std::optional<int> signal;
  int signalAtBytes = 0;
  std::size_t signalAtRequests = 0;
  /// The run is killed, and the case fails, after this long.
  std::chrono::seconds timeout{60};
};

/// What a case may touch: its folder, the stand-in, and how it is run.
struct Scene {
  TempDir& dir;
  const StandIn& standIn;
  PressureRun& run;
};

struct PressureCase {
  std::string name;
  std::function<void(Scene&)> arrange;
  std::function<void(const Scene&, const ProcessResult&)> check;
};

// A failed case names itself rather than printing its bytes.
void PrintTo(const PressureCase& pressureCase, std::ostream* out) { *out << pressureCase.name; }

std::string fontNamed(int i) { return kTtf + "font " + std::to_string(i); }

std::string fontPath(int i) {
  const std::string number = std::to_string(i);
  return "fonts/" + std::string(4 - number.size(), '0') + number + ".ttf";
}

/// `count` distinct fonts at fontPath(0) and on.
void writeFonts(TempDir& dir, int count) {
  for (int i = 0; i < count; ++i) dir.write(fontPath(i), fontNamed(i));
}

// Fonts sent at a server that never finishes a TLS handshake, four at a time.
constexpr std::size_t kStalledHandshakeFonts = 8;

std::size_t countOf(const std::vector<std::string>& logged, const std::string& part) {
  return static_cast<std::size_t>(std::count_if(
      logged.begin(), logged.end(), [&](const std::string& line) { return line.find(part) != std::string::npos; }));
}

/// A run over three fonts whose answer is one line of more than 300 KB, interrupted by
/// `signal` while that line is in the pipe: the line is finished, nothing more starts.
PressureCase signalDuringALongLine(const std::string& name, int signal, int exitCode) {
  return {
      .name = name,
      .arrange =
          [signal](Scene& scene) {
            writeFonts(scene.dir, 3);
            scene.standIn.script({{.status = 201, .body = R"({"a":1})", .padBytes = 300'000}});
            scene.run.signal = signal;
            scene.run.signalAtBytes = 64 << 10;
          },
      .check =
          [exitCode](const Scene& scene, const ProcessResult& result) {
            EXPECT_EQ(result.termSignal, 0);
            EXPECT_EQ(result.exitCode, exitCode);
            const std::vector<std::string> logged = lines(withoutTimes(result.out));
            ASSERT_EQ(logged.size(), 1u);
            EXPECT_GT(logged[0].size(), 300'000u);
            EXPECT_THAT(
                logged[0],
                AllOf(StartsWith(R"({"level":"error","response_body":{"a":1,"pad":")"),
                      EndsWith(R"("message":"Response body missing expected field 'error' or 'cached_asset_url'"})")));
            EXPECT_EQ(scene.standIn.requests().size(), 1u) << "no upload starts after the signal";
          },
  };
}

/// A run of `concurrency` side by side over eight fonts whose answers take a minute,
/// interrupted once the first uploads are in flight: they are abandoned, nothing else starts.
PressureCase signalWithUploadsInFlight(const std::string& name, int concurrency) {
  return {
      .name = name,
      .arrange =
          [concurrency](Scene& scene) {
            writeFonts(scene.dir, 8);
            scene.standIn.script(
                std::vector<ScriptedAnswer>(8, {.status = 201, .body = okAnswer("late"), .delayMs = 60'000}));
            scene.run.args = {"--concurrency", std::to_string(concurrency), "fonts"};
            scene.run.signal = SIGTERM;
            scene.run.signalAtRequests = static_cast<std::size_t>(concurrency);
          },
      .check =
          [concurrency](const Scene& scene, const ProcessResult& result) {
            EXPECT_EQ(result.exitCode, 143);
            EXPECT_EQ(result.out, "") << "an abandoned upload logs nothing";
            EXPECT_EQ(result.err,
                      "Error: stopped by SIGTERM; 8 of 8 asset uploads not finished\n"
                      "error executing root command: stopped by SIGTERM; 8 of 8 asset uploads not finished");
            EXPECT_EQ(scene.standIn.requests().size(), static_cast<std::size_t>(concurrency));
          },
  };
}

std::vector<PressureCase> runCases() {
  return {
      {
          // Four side by side may run at most 16 files ahead of the oldest result not yet
          // written. The first request to arrive is held until 20 have arrived, which the
          // window never allows: it gets the stand-in's 408 when its hold runs out, and the
          // other 39 are uploaded, all written in order.
          .name = "AStalledUploadHoldsBackOnlyItsWindow",
          .arrange =
              [](Scene& scene) {
                writeFonts(scene.dir, 40);
                scene.standIn.script({{.status = 201, .body = okAnswer("held"), .awaitRequests = 20}});
                scene.run.args = {"--concurrency", "4", "fonts"};
              },
          .check =
              [](const Scene& scene, const ProcessResult& result) {
                const std::vector<std::string> logged = lines(withoutTimes(result.out));
                ASSERT_EQ(logged.size(), 40u) << result.out;
                EXPECT_EQ(countOf(logged, "Cached Asset URL"), 39u);
                EXPECT_EQ(countOf(logged, R"("response_error":"held 10000 ms for 20 requests)"), 1u) << result.out;
                for (int i = 0; i < 40; ++i) EXPECT_EQ(countOf(logged, fontPath(i)), 1u) << i;
                EXPECT_EQ(result.exitCode, 1);
                EXPECT_EQ(scene.standIn.requests().size(), 40u);
              },
      },
      {
          // 32 descriptors leave room for far fewer than 64 uploads at once; none may fail for
          // it, and --verbose says how many run.
          .name = "ALowDescriptorLimitFailsNoUpload",
          .arrange =
              [](Scene& scene) {
                writeFonts(scene.dir, 200);
                scene.run.args = {"--concurrency", "64", "--verbose", "fonts"};
                scene.run.descriptorLimit = 32;
              },
          .check =
              [](const Scene& scene, const ProcessResult& result) {
                const std::vector<std::string> logged = lines(withoutTimes(result.out));
                EXPECT_EQ(logged.size(), 200u);
                EXPECT_THAT(logged, Each(HasSubstr("Cached Asset URL")));
                EXPECT_THAT(result.err, ContainsRegex("\n--concurrency 64 lowered to [1-9]: [0-9]+ free file "
                                                      "descriptors leave room for no more uploads at once\n"));
                EXPECT_EQ(result.exitCode, 0);
                EXPECT_EQ(scene.standIn.requests().size(), 200u);
              },
      },
      {
          .name = "AnUnreadableFontFailsTheRun",
          .arrange =
              [](Scene& scene) {
                writeFonts(scene.dir, 3);
                ASSERT_EQ(chmod((scene.dir.path() / "fonts/0001.ttf").c_str(), 0), 0);
                scene.run.withoutAccessOverride = true;
              },
          .check =
              [](const Scene& scene, const ProcessResult& result) {
                const std::vector<std::string> logged = lines(withoutTimes(result.out));
                ASSERT_EQ(logged.size(), 3u) << result.out;
                EXPECT_EQ(
                    logged[0],
                    R"({"level":"error","error":"open fonts/0001.ttf: permission denied","filepath":"fonts/0001.ttf",)"
                    R"("time":"T","message":"Error occurred while opening file"})");
                EXPECT_THAT(logged[1], HasSubstr("Cached Asset URL"));
                EXPECT_THAT(logged[2], HasSubstr("Cached Asset URL"));
                EXPECT_EQ(result.err, failureReport("1 file could not be read"));
                EXPECT_EQ(result.exitCode, 1);
                EXPECT_EQ(scene.standIn.requests().size(), 2u);
              },
      },
#ifndef KESTROVAN_SANITIZED  // the sanitizers reserve far more address space than any limit here
      {
          // The request body is built in memory, which a font of 3 GiB does not fit in 1 GiB of
          // address space: that upload fails, the run goes on.
          .name = "AFontBiggerThanTheMemoryLeftFailsOnlyItself",
          .arrange =
              [](Scene& scene) {
                writeFonts(scene.dir, 1);
                const std::string big = scene.dir.write("fonts/big.ttf", kTtf);
                ASSERT_EQ(truncate(big.c_str(), 3LL << 30), 0);
                scene.run.addressSpaceLimit = 1LL << 30;
              },
          .check =
              [](const Scene& scene, const ProcessResult& result) {
                EXPECT_EQ(result.termSignal, 0);
                const std::vector<std::string> logged = lines(withoutTimes(result.out));
                EXPECT_EQ(countOf(logged, "Cached Asset URL"), 1u) << result.out;
                EXPECT_EQ(countOf(logged, R"({"level":"error","error":"out of memory","filepath":"fonts/big.ttf",)"
                                          R"("time":"T","message":"Error requesting asset upload"})"),
                          1u);
                EXPECT_EQ(result.err, failureReport("1 of 2 asset uploads failed"));
                EXPECT_EQ(result.exitCode, 1);
                EXPECT_EQ(scene.standIn.requests().size(), 1u);
              },
      },
#endif
      signalDuringALongLine("SIGINTDuringALongLine", SIGINT, 130),
      signalDuringALongLine("SIGTERMDuringALongLine", SIGTERM, 143),
      signalDuringALongLine("SIGHUPDuringALongLine", SIGHUP, 129),
      signalWithUploadsInFlight("ASignalAbandonsTheUploadInFlight", 1),
      signalWithUploadsInFlight("ASignalAbandonsTheUploadsSideBySide", 4),
  };
}

/// A run over two fonts whose first answer is `answer`, too large to be taken: that file
/// fails as a broken answer, the second is uploaded.
PressureCase anAnswerTooLarge(const std::string& name, const ScriptedAnswer& answer) {
  return {
      .name = name,
      .arrange =
          [answer](Scene& scene) {
            writeFonts(scene.dir, 2);
            scene.standIn.script({answer});
          },
      .check =
          [](const Scene& scene, const ProcessResult& result) {
            const std::vector<std::string> logged = lines(withoutTimes(result.out));
            ASSERT_EQ(logged.size(), 2u) << result.out;
            EXPECT_EQ(logged[0], R"({"level":"error","error":"answer body larger than 64 MiB","filepath":")" +
                                     fontPath(0) + R"(","time":"T","message":"Error reading post response"})");
            EXPECT_THAT(logged[1], AllOf(HasSubstr("Cached Asset URL"), HasSubstr(fontPath(1))));
            EXPECT_EQ(result.exitCode, 1);
            EXPECT_EQ(scene.standIn.requests().size(), 2u);
          },
  };
}

// Answers that never end, or end too big, and handshakes that never finish.
std::vector<PressureCase> answerCases() {
  // Accepts TCP and never speaks: made for the run, gone with its check.
  auto mute = std::make_shared<std::unique_ptr<MuteServer>>();
  return {
      anAnswerTooLarge("AHugeAnnouncedLength", {.status = 201, .body = "{}", .announcedLength = 1LL << 40}),
      anAnswerTooLarge("AnEndlessAnswer", {.status = 201, .endless = true}),
      {
          // Four side by side against a server whose TLS handshake never ends: every file
          // meets the handshake limit itself, none waits its turn behind another's.
          .name = "AStalledTlsHandshake",
          .arrange =
              [mute](Scene& scene) {
                *mute = std::make_unique<MuteServer>();
                writeFonts(scene.dir, static_cast<int>(kStalledHandshakeFonts));
                scene.run.args = {"--concurrency", "4", "--timeout", "30s", "fonts"};
                // Two rounds of 10 s handshakes: about 20 s; a second round shows that the
                // slots freed by the first are taken again.
                scene.run.timeout = std::chrono::seconds(120);
                scene.run.env["KESTROVAN_API_HOST"] = "https://127.0.0.1:" + std::to_string((*mute)->port()) + "/";
              },
          .check =
              [mute](const Scene&, const ProcessResult& result) {
                mute->reset();
                const std::vector<std::string> logged = lines(withoutTimes(result.out));
                EXPECT_EQ(logged.size(), kStalledHandshakeFonts) << result.out;
                EXPECT_EQ(countOf(logged, "TLS handshake timeout"), kStalledHandshakeFonts) << result.out;
                EXPECT_EQ(countOf(logged, "Error requesting asset upload"), kStalledHandshakeFonts);
                EXPECT_EQ(result.exitCode, 1);
              },
      },
  };
}

std::vector<PressureCase> pressureCases() {
  std::vector<PressureCase> cases = runCases();
  std::vector<PressureCase> answers = answerCases();
  cases.insert(cases.end(), answers.begin(), answers.end());
  return cases;
}

class PressureTest : public UploadTest, public ::testing::WithParamInterface<PressureCase> {
 protected:
  static std::string bothLimits(long long limit) { return std::to_string(limit) + ":" + std::to_string(limit); }

  // The tool's command line, behind the programs that set its limits.
  static std::vector<std::string> commandLine(const PressureRun& run) {
    std::vector<std::string> argv;
    if (run.descriptorLimit || run.addressSpaceLimit) {
      argv.emplace_back("prlimit");
      if (run.descriptorLimit) argv.push_back("--nofile=" + bothLimits(*run.descriptorLimit));
      if (run.addressSpaceLimit) argv.push_back("--as=" + bothLimits(*run.addressSpaceLimit));
      argv.emplace_back("--");
    }
    // Root reads any file unless these capabilities are dropped; anyone else meets the bits.
    if (run.withoutAccessOverride && geteuid() == 0) {
      const std::string capabilities = "-dac_override,-dac_read_search";
      argv.insert(argv.end(), {"setpriv", "--inh-caps=" + capabilities, "--bounding-set=" + capabilities, "--"});
    }
    argv.insert(argv.end(), {cliPath(), "asset_upload"});
    argv.insert(argv.end(), run.args.begin(), run.args.end());
    return argv;
  }

  ProcessResult runUnder(const PressureRun& run) {
    ProcessOptions options = uploadOptions(run.env);
    options.timeout = run.timeout;
    if (!run.signal) return runProcess(commandLine(run), options);

    // Standard output is a pipe read only after the signal, so the run is held in a write.
    Pipe output;
    options.stdoutFd = output.writeEnd();
    std::promise<pid_t> started;
    options.started = [&](pid_t pid) { started.set_value(pid); };
    std::future<ProcessResult> finished =
        std::async(std::launch::async, [&] { return runProcess(commandLine(run), options); });
    const pid_t pid = started.get_future().get();
    int held = 0;
    std::size_t seen = 0;
    for (int tries = 0; tries < 3000 && (held < run.signalAtBytes || seen < run.signalAtRequests); ++tries) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      EXPECT_EQ(ioctl(output.readEnd(), FIONREAD, &held), 0);
      if (run.signalAtRequests > 0) seen = standIn().requests().size();
    }
    EXPECT_GE(held, run.signalAtBytes) << "the run never filled its output pipe";
    EXPECT_GE(seen, run.signalAtRequests) << "the uploads never reached the stand-in";
    kill(pid, *run.signal);
    std::string out = output.drain();
    ProcessResult result = finished.get();
    result.out = std::move(out);
    return result;
  }
};

TEST_P(PressureTest, EndsBoundedAndSaysWhatHappened) {
  PressureRun run;
  Scene scene{.dir = dir_, .standIn = standIn(), .run = run};
  GetParam().arrange(scene);
  const ProcessResult result = runUnder(run);
  EXPECT_FALSE(result.timedOut);
  GetParam().check(scene, result);
}

INSTANTIATE_TEST_SUITE_P(Pressure, PressureTest, ::testing::ValuesIn(pressureCases()),
                         [](const ::testing::TestParamInfo<PressureCase>& param) { return param.param.name; });

}  // namespace
}  // namespace kestrovan::testing
