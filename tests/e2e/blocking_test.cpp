// What once held the run's one loop, and every upload with it: a DNS server that never answers,
// a reader of standard output that pauses, a stop while standard output is full, a process
// limit that leaves no thread for a name lookup, and trusted roots named by a FIFO. Each run is
// bounded by the test's own time limit, far above what it takes, so that a run held for good
// shows as timed out, never as slow.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <future>
#include <thread>

#include "pipe.h"
#include "upload_run.h"

namespace kestrovan::testing {
namespace {

using ::testing::Each;
using ::testing::HasSubstr;
using ::testing::MatchesRegex;

class BlockingTest : public UploadTest {
 protected:
  /// `count` fonts, fonts/NNNN.ttf, each different.
  void writeFonts(int count) {
    for (int i = 0; i < count; ++i) dir_.write(fontPath(i), kTtf + std::to_string(i));
  }

  static std::string fontPath(int i) { return "fonts/" + std::to_string(1000 + i) + ".ttf"; }

  /// The file paths of `logged` lines, in their order.
  static std::vector<std::string> filePaths(const std::vector<std::string>& logged) {
    std::vector<std::string> paths;
    const std::string start = R"("filepath":")";
    for (const std::string& line : logged) {
      const std::size_t from = line.find(start);
      if (from == std::string::npos) continue;
      paths.push_back(line.substr(from + start.size(), line.find('"', from + start.size()) - from - start.size()));
    }
    return paths;
  }

  /// Every font's path, in the order the run uploads them, as a dry run lists them.
  std::vector<std::string> uploadOrder() {
    const ProcessResult dryRun = upload({"--dry-run", "fonts"});
    EXPECT_EQ(dryRun.exitCode, 0) << dryRun.err;
    return filePaths(lines(dryRun.out));
  }

  /// Runs `argv` with standard output on a pipe that `read` reads (it gets the read end, the
  /// process id once started, and returns what it read); the result's `out` is that.
  static ProcessResult withReader(const std::vector<std::string>& argv, ProcessOptions options,
                                  const std::function<std::string(Pipe&, pid_t)>& read) {
    Pipe output;
    options.stdoutFd = output.writeEnd();
    std::promise<pid_t> started;
    options.started = [&](pid_t pid) { started.set_value(pid); };
    std::future<ProcessResult> finished = std::async(std::launch::async, [&] { return runProcess(argv, options); });
    const pid_t pid = started.get_future().get();
    // The child has its own copy: the reader sees the end of the output when the run ends.
    output.closeWrite();
    std::string out = read(output, pid);
    ProcessResult result = finished.get();
    result.out = std::move(out);
    return result;
  }

  /// Whether `argv[0]` runs here, for the tools a test needs beyond the usual ones.
  static bool runs(const std::vector<std::string>& argv) {
    ProcessOptions quiet;
    quiet.timeout = std::chrono::seconds(10);
    const ProcessResult result = runProcess(argv, quiet);
    return !result.timedOut && result.exitCode == 0;
  }
};

// Reads until the end, pausing `pause` after each `block` bytes.
std::string readPausing(Pipe& output, std::size_t block, std::chrono::milliseconds pause) {
  std::string all;
  std::size_t sinceLastPause = 0;
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(output.readEnd(), buffer, sizeof buffer);
    if (n <= 0) break;
    all.append(buffer, static_cast<std::size_t>(n));
    sinceLastPause += static_cast<std::size_t>(n);
    if (sinceLastPause >= block) {
      std::this_thread::sleep_for(pause);
      sinceLastPause = 0;
    }
  }
  return all;
}

// While the reader pauses, the uploads in flight keep moving: their answers are read in time, and
// only new starts wait for the reader. Every file is uploaded and reported, in order; with
// --verbose and standard error on the same pipe, its descriptions wait likewise.
TEST_F(BlockingTest, AReaderThatPausesFailsNoUpload) {
  constexpr int kFonts = 1500;
  writeFonts(kFonts);
  const std::vector<std::string> order = uploadOrder();
  for (const bool verbose : {false, true}) {
    SCOPED_TRACE(verbose ? "stdout and stderr, --verbose" : "stdout");
    standIn().reset();
    ProcessOptions options = uploadOptions();
    options.timeout = std::chrono::seconds(240);
    options.stderrToStdout = verbose;
    std::vector<std::string> argv{cliPath(), "asset_upload", "--timeout", "2s", "--concurrency", "16", "fonts"};
    if (verbose) argv.emplace_back("--verbose");
    const ProcessResult result = withReader(
        argv, options, [](Pipe& output, pid_t) { return readPausing(output, 64 << 10, std::chrono::seconds(3)); });

    EXPECT_FALSE(result.timedOut);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.exitCode, 0);
    std::vector<std::string> logged = lines(withoutTimes(result.out));
    // The descriptions are plain text; the results are JSON.
    std::erase_if(logged, [](const std::string& line) { return !line.starts_with("{"); });
    EXPECT_THAT(logged,
                Each(MatchesRegex(R"(\{"level":"info","filepath":"fonts/[0-9]+\.ttf","url":"http://127\.0\.0\.1:)"
                                  R"([0-9]+/assets/[0-9a-f]+","time":"T","message":"Cached Asset URL"\})")));
    EXPECT_EQ(filePaths(logged), order);
  }
}

// SIGTERM while standard output is full writes what the reader takes, and the reader takes
// nothing; SIGINT 1.5 s later ends the run there and then, its summary on standard error.
TEST_F(BlockingTest, AnotherStopSignalEndsARunHeldByAFullStdout) {
  constexpr int kFonts = 1500;
  writeFonts(kFonts);
  ProcessOptions options = uploadOptions();
  options.timeout = std::chrono::seconds(120);
  const ProcessResult result =
      withReader({cliPath(), "asset_upload", "--concurrency", "8", "fonts"}, options, [](Pipe& output, pid_t pid) {
        // Full: the pipe holds what it holds (about 64 KiB) for a second, while the lines of
        // 1,500 fonts are four times that.
        int held = 0;
        int heldBefore = -1;
        for (int tries = 0; tries < 300 && (held < (32 << 10) || held != heldBefore); ++tries) {
          heldBefore = held;
          std::this_thread::sleep_for(std::chrono::seconds(1));
          EXPECT_EQ(ioctl(output.readEnd(), FIONREAD, &held), 0);
        }
        EXPECT_GE(held, 32 << 10) << "standard output never filled";
        kill(pid, SIGTERM);
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        kill(pid, SIGINT);
        // Read only once the run has ended: until then nobody reads.
        for (int tries = 0; tries < 4000 && ::kill(pid, 0) == 0; ++tries) {
          std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return output.drain();
      });

  EXPECT_FALSE(result.timedOut);
  EXPECT_EQ(result.termSignal, 0);
  EXPECT_EQ(result.exitCode, 130);
  EXPECT_THAT(result.err, MatchesRegex("Error: stopped by SIGINT; [0-9]+ of 1500 asset uploads not finished\n"
                                       "error executing root command: stopped by SIGINT; [0-9]+ of 1500 asset "
                                       "uploads not finished"));
  // Whole lines only, in order, as far as the pipe took them.
  const std::vector<std::string> logged = lines(withoutTimes(result.out));
  EXPECT_THAT(logged, Each(HasSubstr(R"(","time":"T","message":"Cached Asset URL"})")));
  const std::vector<std::string> paths = filePaths(logged);
  const std::vector<std::string> all = uploadOrder();
  ASSERT_EQ(all.size(), static_cast<std::size_t>(kFonts));
  EXPECT_EQ(paths, std::vector<std::string>(all.begin(), all.begin() + static_cast<long>(paths.size())));
}

// SSL_CERT_FILE naming a FIFO: libcurl would wait in its open for a writer that never comes.
TEST_F(BlockingTest, TrustedRootsNamedByAFIFOAreRefused) {
  writeFonts(2);
  const std::string fifo = dir_.at("roots.pem");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  ProcessOptions options = uploadOptions({{"KESTROVAN_API_HOST", standIn().httpsUrl("/")}, {"SSL_CERT_FILE", fifo}});
  options.timeout = std::chrono::seconds(30);
  const ProcessResult result = uploadWith({"--timeout", "2s", "fonts"}, options);

  EXPECT_FALSE(result.timedOut);
  EXPECT_EQ(result.exitCode, 1);
  const std::vector<std::string> logged = lines(withoutTimes(result.out));
  ASSERT_EQ(logged.size(), 2u) << result.out;
  EXPECT_THAT(logged, Each(HasSubstr(R"(: SSL_CERT_FILE )" + fifo + R"(: not a regular file",)")));
  EXPECT_EQ(result.err, failureReport("2 of 2 asset uploads failed"));
  EXPECT_TRUE(standIn().requests().empty());
}

// A private network (unshare -rn) whose one name server, on its own loopback, never answers; the
// lookups' limit is 60 s. The uploads give up at --timeout, each without waiting for its lookup.
TEST_F(BlockingTest, ANameServerThatNeverAnswersHoldsNothing) {
  if (!runs({"unshare", "-rmn", "ip", "link", "set", "lo", "up"})) {
    GTEST_SKIP() << "no private network and mount namespace here (unshare -rmn, ip from iproute2)";
  }
  writeFonts(2);
  const std::string resolvConf = dir_.write("resolv.conf", "nameserver 127.0.0.1\noptions timeout:60 attempts:1\n");
  // The silent server says it is ready before the tool starts, so that no lookup meets a closed
  // port (which fails at once) instead.
  const std::string script = R"(
set -e
ip link set lo up
mount --bind "$1" /etc/resolv.conf
exec 3< <(exec python3 -c '
import socket, sys, time
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
s.bind(("127.0.0.1", 53))
print("ready", flush=True)
time.sleep(600)')
server=$!
read -r ready <&3
set +e
"$0" asset_upload --timeout 2s fonts
status=$?
kill "$server"
exit $status
)";
  ProcessOptions options = uploadOptions({{"KESTROVAN_API_HOST", "http://api.kestrovan-never-answers.test:8080/"}});
  options.timeout = std::chrono::seconds(30);
  const ProcessResult result = runProcess({"unshare", "-rmn", "bash", "-c", script, cliPath(), resolvConf}, options);

  EXPECT_FALSE(result.timedOut);
  EXPECT_EQ(result.exitCode, 1) << result.err;
  const std::vector<std::string> logged = lines(withoutTimes(result.out));
  ASSERT_EQ(logged.size(), 2u) << result.out;
  EXPECT_THAT(logged, Each(HasSubstr(R"(: no answer within 2s",)")));
  EXPECT_EQ(result.err, failureReport("2 of 2 asset uploads failed"));
}

// Room for one thread beside the tool's own: eight uploads at once to a name, which the C
// library's resolver looks up in a thread each (a name in /etc/hosts, bound in a mount namespace
// of the run's own). A lookup whose thread cannot start is sent again once another ends; every
// file is uploaded. RLIMIT_NPROC does not hold root back: the tool runs as nobody (65534).
TEST_F(BlockingTest, AProcessLimitFailsNoUpload) {
  if (geteuid() != 0) GTEST_SKIP() << "running the tool as a user of its own, in a namespace of its own, takes root";
  if (!runs({"unshare", "-m", "true"})) GTEST_SKIP() << "no mount namespace here (unshare -m)";
  constexpr uid_t kNobody = 65534;
  constexpr int kFonts = 60;
  writeFonts(kFonts);
  // Made with the process's umask: nobody must read them, and search the folder.
  ASSERT_EQ(chmod(dir_.at("fonts").c_str(), 0755), 0);
  for (int i = 0; i < kFonts; ++i) ASSERT_EQ(chmod(dir_.at(fontPath(i)).c_str(), 0644), 0);
  const std::string hosts = dir_.write("hosts", "127.0.0.1 kestrovan-stand-in.test\n");
  ASSERT_EQ(chmod(hosts.c_str(), 0644), 0);
  const std::string limit = std::to_string(threadsOfUser(kNobody) + 2);
  const std::string id = std::to_string(kNobody);
  const std::string script = R"(mount --bind "$1" /etc/hosts && exec prlimit --nproc=$2:$2 -- setpriv --reuid=$3 )"
                             R"(--regid=$3 --clear-groups "$0" asset_upload --concurrency 8 fonts)";
  ProcessOptions options = uploadOptions(
      {{"KESTROVAN_API_HOST", "http://kestrovan-stand-in.test:" + std::to_string(standIn().httpPort()) + "/"}});
  options.timeout = std::chrono::seconds(120);
  const ProcessResult result =
      runProcess({"unshare", "-m", "bash", "-c", script, cliPath(), hosts, limit, id}, options);

  EXPECT_FALSE(result.timedOut);
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.exitCode, 0);
  const std::vector<std::string> logged = lines(withoutTimes(result.out));
  EXPECT_THAT(logged, Each(HasSubstr("Cached Asset URL")));
  EXPECT_EQ(filePaths(logged), uploadOrder());
  EXPECT_EQ(standIn().requests().size(), static_cast<std::size_t>(kFonts));
}

}  // namespace
}  // namespace kestrovan::testing
