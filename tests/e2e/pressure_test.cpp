// The built binary under pressure: answers without end, a stalled upload with many results
// behind it, huge lines held behind it, few descriptors, few processes, a font it cannot read, a
// signal in the middle of a line or sent twice by timeout, a stalled TLS handshake. Each case
// ends bounded, every line whole, with an exit status that says what happened.

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <optional>
#include <thread>

#include "cli_run.h"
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

#ifndef KESTROVAN_SANITIZED  // its one case needs an address-space limit the sanitizers cannot run under
constexpr long long kTwoGiB = 2LL << 30;
#endif

// Fonts sent at a server that never finishes a TLS handshake, four at a time.
constexpr std::size_t kStalledHandshakeFonts = 8;

std::size_t countOf(const std::vector<std::string>& logged, const std::string& part) {
  return static_cast<std::size_t>(std::count_if(
      logged.begin(), logged.end(), [&](const std::string& line) { return line.find(part) != std::string::npos; }));
}

/// A run over three fonts whose first answer is one line of more than 300 KB, interrupted by
/// `signal` while that line is in the pipe: the line is finished, and so are the results that
/// came in while the reader was slow (the uploads went on meanwhile), each whole and in order;
/// the one upload in flight at the signal, if any, is abandoned and nothing starts after it.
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
            ASSERT_GE(logged.size(), 1u);
            EXPECT_GT(logged[0].size(), 300'000u);
            EXPECT_THAT(
                logged[0],
                AllOf(StartsWith(R"({"level":"error","response_body":{"a":1,"pad":")"),
                      EndsWith(R"("message":"Response body missing expected field 'error' or 'cached_asset_url'"})")));
            for (std::size_t i = 1; i < logged.size(); ++i) {
              EXPECT_THAT(logged[i], AllOf(StartsWith(R"({"level":"info","filepath":"fonts/)"),
                                           EndsWith(R"("message":"Cached Asset URL"})")));
            }
            // One upload at a time: at most the one in flight at the signal went without a result.
            const std::size_t requests = scene.standIn.requests().size();
            EXPECT_GE(requests, logged.size());
            EXPECT_LE(requests, logged.size() + 1) << "no upload starts after the signal";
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
          // window never allows: it gets the stand-in's 408 when its hold runs out (2 s, ample
          // for the 19 more a window without that bound would send), and the other 39 are
          // uploaded, all written in order.
          .name = "AStalledUploadHoldsBackOnlyItsWindow",
          .arrange =
              [](Scene& scene) {
                writeFonts(scene.dir, 40);
                scene.standIn.script(
                    {{.status = 201, .body = okAnswer("held"), .awaitRequests = 20, .awaitLimitMs = 2000}});
                scene.run.args = {"--concurrency", "4", "fonts"};
              },
          .check =
              [](const Scene& scene, const ProcessResult& result) {
                const std::vector<std::string> logged = lines(withoutTimes(result.out));
                ASSERT_EQ(logged.size(), 40u) << result.out;
                EXPECT_EQ(countOf(logged, "Cached Asset URL"), 39u);
                EXPECT_EQ(countOf(logged, R"("response_error":"held 2000 ms for 20 requests)"), 1u) << result.out;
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
          // The request body is read from the file as it is sent: a font of 2 GiB (a font's first
          // bytes, then a hole) goes out whole, byte for byte, within 256 MiB of address space
          // (512 MiB under an emulator, whose own mappings count too: qemu does not start within
          // 256 MiB).
          .name = "AFontOfTwoGiBIsSentWithinAFewHundredMiB",
          .arrange =
              [](Scene& scene) {
                const std::string big = scene.dir.write("fonts/big.ttf", kTtf);
                ASSERT_EQ(truncate(big.c_str(), kTwoGiB), 0);
                scene.standIn.script({{.status = 201, .body = okAnswer("big"), .hashBody = true}});
                scene.run.addressSpaceLimit = (cliEmulator().empty() ? 256LL : 512LL) << 20;
                scene.run.timeout = std::chrono::seconds(cliEmulator().empty() ? 300 : 900);
              },
          .check =
              [](const Scene& scene, const ProcessResult& result) {
                EXPECT_EQ(result.termSignal, 0);
                EXPECT_EQ(lines(withoutTimes(result.out)), std::vector{cachedLine("fonts/big.ttf", "big")});
                EXPECT_EQ(result.err, "");
                EXPECT_EQ(result.exitCode, 0);
                const std::vector<SeenRequest> seen = scene.standIn.requests();
                ASSERT_EQ(seen.size(), 1u);
                const std::string contentType = seen[0].header("content-type");
                const std::string boundary = contentType.substr(contentType.find('=') + 1);
                const std::string head = scene.dir.write(
                    "head", "--" + boundary +
                                "\r\nContent-Disposition: form-data; name=\"asset\"; filename=\"big.ttf\"\r\n" +
                                "Content-Type: application/octet-stream\r\n\r\n");
                const std::string tail = scene.dir.write("tail", "\r\n--" + boundary + "--\r\n");
                EXPECT_EQ(seen[0].bodySize, static_cast<long long>(std::filesystem::file_size(head)) + kTwoGiB +
                                                static_cast<long long>(std::filesystem::file_size(tail)));
                const ProcessResult expected = runProcess(
                    {"sh", "-c", "cat \"$0\" \"$1\" \"$2\" | sha256sum", head, scene.dir.at("fonts/big.ttf"), tail});
                EXPECT_EQ(seen[0].bodySha256, expected.out.substr(0, 64));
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
                // Each handshake gives up after 2 s (3 s at most: the limit is checked once a
                // second), within the 6 s an attempt may take; a file that waited for another's
                // handshake before its own would take 4 s or more, and the fourth in line past 6 s.
                scene.run.args = {"--concurrency", "4", "--timeout", "6s", "fonts"};
                scene.run.env["KESTROVAN_TLS_HANDSHAKE_TIMEOUT"] = "2s";
                // Two rounds: about 5 s; a second round shows that the slots freed by the first
                // are taken again.
                scene.run.timeout = std::chrono::seconds(60);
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

using Pressure = UploadTest;

/// The fonts' upload order, as a dry run lists it.
std::vector<std::string> uploadOrder(const ProcessResult& dryRun) {
  std::vector<std::string> order;
  const std::string start = R"("filepath":")";
  for (const std::string& line : lines(dryRun.out)) {
    const std::size_t from = line.find(start) + start.size();
    order.push_back(line.substr(from, line.find('"', from) - from));
  }
  return order;
}

// GNU timeout sends its signal to the tool, then to the process group it made for the two of
// them: two copies, microseconds apart, of one request to stop. Sixteen fonts four at a time,
// the first answer held past the end of the run: the fifteen others are answered and held back
// for their turn, which the stop gives them. Once, the second copy could arrive while the first
// was being taken, and end the run at once with nothing written: a race, so the run is repeated.
// The test brings timeout's timer forward (SIGALRM, what it would get at its end) once every
// upload has reached the stand-in and the answers have had a second to come back.
TEST_F(Pressure, TimeoutsTwoCopiesOfItsSignalAreOneStop) {
  writeFonts(dir_, 16);
  const std::vector<std::string> order = uploadOrder(upload({"--dry-run", "fonts"}));
  ASSERT_EQ(order.size(), 16u);
  for (int run = 0; run < 8; ++run) {
    SCOPED_TRACE("run " + std::to_string(run));
    standIn().reset();
    standIn().script({{.status = 201, .body = okAnswer("held"), .delayMs = 60'000}});
    ProcessOptions options = uploadOptions();
    options.ownProcessGroup = true;  // as a shell starts a job; timeout makes a group of its own too
    std::promise<pid_t> started;
    options.started = [&](pid_t pid) { started.set_value(pid); };
    std::future<ProcessResult> finished = std::async(std::launch::async, [&] {
      return runProcess({"timeout", "-s", "TERM", "--preserve-status", "60", cliPath(), "asset_upload", "--concurrency",
                         "4", "fonts"},
                        options);
    });
    const pid_t timeout = started.get_future().get();
    EXPECT_TRUE(standIn().waitForRequests(16));
    std::this_thread::sleep_for(std::chrono::seconds(1));
    kill(timeout, SIGALRM);
    const ProcessResult result = finished.get();

    EXPECT_EQ(result.termSignal, 0);
    EXPECT_EQ(result.exitCode, 143);
    EXPECT_EQ(result.err, failureReport("stopped by SIGTERM; 1 of 16 asset uploads not finished"));
    // Whole lines of fifteen fonts, in upload order, the held one left out.
    const std::vector<std::string> logged = lines(withoutTimes(result.out));
    ASSERT_EQ(logged.size(), 15u) << result.out;
    std::size_t next = 0;
    for (const std::string& line : logged) {
      while (next < order.size() && line.find(R"("filepath":")" + order[next] + "\"") == std::string::npos) ++next;
      ASSERT_LT(next, order.size()) << "out of order or cut: " << line;
      EXPECT_THAT(line,
                  AllOf(StartsWith(R"({"level":"info","filepath":")" + order[next] + R"(","url":"http://127.0.0.1:)"),
                        EndsWith(R"(","time":"T","message":"Cached Asset URL"})")));
      ++next;
    }
  }
}

// Sixty-four uploads at once need not take sixty-four threads: with room for 30 more processes
// or threads for the user it runs as, the tool uploads all of 100 fonts. RLIMIT_NPROC does not
// hold root back, so the tool runs as nobody (65534), which needs root to switch to; the address
// is 127.0.0.1, which takes no resolver thread.
TEST_F(Pressure, SixtyFourAtOnceUnderAProcessLimit) {
  if (geteuid() != 0) {
    GTEST_SKIP() << "running the tool as an unprivileged user of its own takes root: as this user, RLIMIT_NPROC "
                    "would count this test's and the stand-in's threads too";
  }
  constexpr uid_t kNobody = 65534;
  writeFonts(dir_, 100);
  // Made with the process's umask: nobody must read them, and search the folder.
  ASSERT_EQ(chmod(dir_.at("fonts").c_str(), 0755), 0);
  for (int i = 0; i < 100; ++i) ASSERT_EQ(chmod(dir_.at(fontPath(i)).c_str(), 0644), 0);
  const std::string limit = std::to_string(threadsOfUser(kNobody) + 30);
  const std::string id = std::to_string(kNobody);
  ProcessOptions options = uploadOptions();
  options.timeout = std::chrono::seconds(120);
  const ProcessResult result =
      runProcess({"prlimit", "--nproc=" + limit + ":" + limit, "--", "setpriv", "--reuid=" + id, "--regid=" + id,
                  "--clear-groups", cliPath(), "asset_upload", "--concurrency", "64", "fonts"},
                 options);

  EXPECT_FALSE(result.timedOut);
  EXPECT_EQ(result.termSignal, 0);
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.exitCode, 0);
  const std::vector<std::string> logged = lines(withoutTimes(result.out));
  ASSERT_EQ(logged.size(), 100u) << result.out;
  EXPECT_THAT(logged, Each(HasSubstr("Cached Asset URL")));
  for (int i = 0; i < 100; ++i) EXPECT_EQ(countOf(logged, fontPath(i)), 1u) << i;
  EXPECT_EQ(standIn().requests().size(), 100u);
}

#ifndef KESTROVAN_SANITIZED  // the sanitizers reserve far more address space than any limit here
// Results held back for their turn are bounded in bytes, not only in number. Two at a time over
// eight fonts; the first answer waits until all eight requests have arrived, which the bound never
// lets happen (it gets the stand-in's 408 after 10 s, time enough for a run without the bound to
// send them all), and every other is 16 MB of control bytes, not JSON, which its log line quotes
// at six bytes a byte: 96 MB a line, above the bound alone. The seven such lines that a window of
// eight files lets wait behind the first ran out of 512 MiB of address space; the run must end
// within it, every line whole.
TEST_F(Pressure, HeldLinesAreBoundedInBytes) {
  constexpr int kFonts = 8;
  constexpr long long kPad = 16'000'000;
  writeFonts(dir_, kFonts);
  std::vector<ScriptedAnswer> script{
      {.status = 201, .body = okAnswer("held"), .awaitRequests = kFonts, .awaitLimitMs = 10000}};
  script.resize(kFonts, {.status = 200, .body = R"({"a":1})", .padBytes = kPad, .padByte = 1});
  standIn().script(script);
  // Standard output goes to a file: the test need not hold 700 MB of lines itself.
  const std::string outFile = dir_.at("out.jsonl");
  const int out = open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  ASSERT_GE(out, 0);
  ProcessOptions options = uploadOptions();
  options.stdoutFd = out;
  // Quoting the control bytes takes an emulated program (a cross build's, under qemu) several
  // times as long.
  options.timeout = std::chrono::seconds(cliEmulator().empty() ? 120 : 360);
  const std::string limit = std::to_string(512LL << 20);
  const ProcessResult result = runProcess(
      {"prlimit", "--as=" + limit + ":" + limit, "--", cliPath(), "asset_upload", "--concurrency", "2", "fonts"},
      options);
  close(out);

  EXPECT_FALSE(result.timedOut);
  EXPECT_EQ(result.termSignal, 0);
  EXPECT_EQ(result.err, failureReport("8 of 8 asset uploads failed"));
  EXPECT_EQ(result.exitCode, 1);
  // One line a font: the first answer's hold, or the answer quoted whole.
  std::string escapedPad;
  for (int i = 0; i < 1000; ++i) escapedPad += "\\u0001";
  const std::string bodyStart = R"("response_body":"{\"a\":1,\"pad\":\")";
  const std::string bodyEnd = R"(\"}","time":")";
  std::ifstream logged(outFile, std::ios::binary);
  std::vector<std::string> paths;
  std::size_t quoted = 0;
  std::size_t heldInVain = 0;
  const std::string pathStart = R"("filepath":")";
  for (std::string line; std::getline(logged, line);) {
    const std::size_t at = line.find(pathStart);
    ASSERT_NE(at, std::string::npos) << line.substr(0, 200);
    const std::size_t from = at + pathStart.size();
    paths.push_back(line.substr(from, line.find('"', from) - from));
    if (line.find(R"("response_error":"held 10000 ms for 8 requests)") != std::string::npos) {
      ++heldInVain;
      continue;
    }
    // Not a matcher, which would print the whole line when it fails: 96 MB.
    const std::size_t body = line.find(bodyStart);
    if (!line.starts_with(R"({"level":"error","error":")") ||
        !line.ends_with(R"(","message":"Error unmarshalling post response"})") || body == std::string::npos) {
      ADD_FAILURE() << "not the answer quoted whole: " << line.substr(0, 200);
      continue;
    }
    std::size_t escapes = 0;
    for (std::size_t piece = body + bodyStart.size(); line.compare(piece, escapedPad.size(), escapedPad) == 0;
         piece += escapedPad.size()) {
      escapes += 1000;
    }
    EXPECT_EQ(escapes, static_cast<std::size_t>(kPad));
    EXPECT_EQ(line.compare(body + bodyStart.size() + escapes * 6, bodyEnd.size(), bodyEnd), 0);
    ++quoted;
  }
  EXPECT_EQ(heldInVain, 1u);
  EXPECT_EQ(quoted, static_cast<std::size_t>(kFonts - 1));
  std::sort(paths.begin(), paths.end());
  std::vector<std::string> expected;
  for (int i = 0; i < kFonts; ++i) expected.push_back(fontPath(i));
  EXPECT_EQ(paths, expected);
}
#endif

}  // namespace
}  // namespace kestrovan::testing
