// The built binary against a service, files, directories and streams that misbehave: each
// fault gives its documented event or error, every log line, no file uploaded twice and the
// right exit status.

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <future>

#include "upload_run.h"

namespace kestrovan::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;

const std::string kEndpoint = "//v1/orgs/acme/apps/shop/replay-assets/";

std::string errorLine(const std::string& filePath, const std::string& message) {
  return R"(,"filepath":")" + filePath + R"(","time":"T","message":")" + message + R"("})";
}

// A font of `size` bytes whose content differs from every other call's.
std::string bigFont(std::size_t size, char fill) { return kTtf + std::string(size - kTtf.size(), fill); }

using FaultTest = UploadTest;

TEST_F(FaultTest, ConnectionCutMidUploadIsATransportErrorAndTheRunGoesOn) {
  // The first file goes on a fresh connection, so libcurl has no reason to try it again.
  const std::string first = bigFont(4 << 20, 'a');
  dir_.write("fonts/one/a.ttf", first);
  dir_.write("fonts/b.ttf", kTtf);
  standIn().script({{.closeAfterBytes = 64 << 10}});
  ProcessResult result = upload({"fonts"});

  const std::vector<std::string> logged = lines(withoutTimes(result.out));
  ASSERT_EQ(logged.size(), 2u) << result.out;
  EXPECT_THAT(logged[0], StartsWith(R"({"level":"error","error":"Post \")" + standIn().httpUrl(kEndpoint) + R"(\": )"));
  EXPECT_THAT(logged[0], HasSubstr(errorLine("fonts/one/a.ttf", "Error requesting asset upload")));
  EXPECT_THAT(logged[1], HasSubstr(R"("filepath":"fonts/b.ttf","url":")"));
  EXPECT_EQ(result.err, failureReport("1 of 2 asset uploads failed"));
  EXPECT_EQ(result.exitCode, 1);

  const std::vector<SeenRequest> seen = standIn().requests();
  ASSERT_EQ(seen.size(), 2u) << "a transport error is not retried";
  EXPECT_LT(seen[0].body.size(), first.size());
  EXPECT_EQ(wholeUploadsOf(seen, kTtf), 1u);
}

struct ReusedConnectionCase {
  std::string label;
  std::string second;           // the second font, uploaded on the first one's connection
  ScriptedAnswer fault;         // what the service does with it
  std::string says;             // in the second font's error
  std::size_t wholeSecond = 0;  // whole copies of it that reached the service
};

// On a reused connection libcurl would send a request once more on a fresh one when the old one
// dies before any answer. The service may have kept what arrived, part or whole: the body is not
// rewound, the file fails with a transport error, and nothing arrives a second time.
TEST_F(FaultTest, AConnectionLostOnReuseUploadsNothingTwice) {
  const std::vector<ReusedConnectionCase> cases = {
      // A send failure, or a refused rewind when libcurl sees the cut first: either is one attempt.
      {"cut mid-upload", bigFont(4 << 20, 'b'), {.closeAfterBytes = 64 << 10}, R"(\": )", 0},
      {"dropped after the whole upload",
       kOtf,
       {.dropWithoutAnswer = true},
       ": connection lost after the request was sent; not sent again",
       1},
  };
  for (const ReusedConnectionCase& c : cases) {
    SCOPED_TRACE(c.label);
    standIn().reset();
    dir_.write("fonts/one/a.ttf", kTtf);
    dir_.write("fonts/b.ttf", c.second);
    standIn().script({{.status = 201, .body = okAnswer("u1")}, c.fault});
    ProcessResult result = upload({"fonts"});

    const std::vector<std::string> logged = lines(withoutTimes(result.out));
    ASSERT_EQ(logged.size(), 2u) << result.out;
    EXPECT_EQ(logged[0], cachedLine("fonts/one/a.ttf", "u1"));
    EXPECT_THAT(logged[1],
                StartsWith(R"({"level":"error","error":"Post \")" + standIn().httpUrl(kEndpoint) + R"(\": )"));
    EXPECT_THAT(logged[1], HasSubstr(c.says));
    EXPECT_THAT(logged[1], HasSubstr(errorLine("fonts/b.ttf", "Error requesting asset upload")));
    EXPECT_EQ(result.err, failureReport("1 of 2 asset uploads failed"));
    EXPECT_EQ(result.exitCode, 1);
    const std::vector<SeenRequest> seen = standIn().requests();
    ASSERT_EQ(seen.size(), 2u) << "the lost upload was sent again";
    if (c.wholeSecond == 0) {
      EXPECT_LT(seen[1].body.size(), c.second.size()) << "the upload was cut short";
    }
    EXPECT_EQ(wholeUploadsOf(seen, c.second), c.wholeSecond);
  }
}

// Just below the 64 MiB an answer may hold (a larger one is a pressure case).
TEST_F(FaultTest, AHugeAnswerIsReadWhole) {
#ifdef KESTROVAN_SANITIZED
  GTEST_SKIP() << "60 MB through the sanitizers takes minutes; the normal build runs this case";
#endif
  dir_.write("fonts/a.ttf", kTtf);
  standIn().script({{.status = 201, .body = okAnswer("huge"), .padBytes = 60'000'000}});
  ProcessResult result = upload({"fonts"});
  EXPECT_THAT(lines(withoutTimes(result.out)), ElementsAre(cachedLine("fonts/a.ttf", "huge")));
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(result.termSignal, 0);
}

TEST_F(FaultTest, ARedirectLoopStopsAfterTenRequests) {
  dir_.write("fonts/a.ttf", kTtf);
  const std::string loop = standIn().httpUrl("/loop");
  // Exactly ten: an eleventh request would reach the normal upload and be stored.
  standIn().script(std::vector<ScriptedAnswer>(10, {.status = 307, .location = loop}));
  ProcessResult result = upload({"fonts"});
  EXPECT_THAT(lines(withoutTimes(result.out)),
              ElementsAre(R"({"level":"error","error":"Post \")" + loop + R"(\": stopped after 10 redirects")" +
                          errorLine("fonts/a.ttf", "Error requesting asset upload")));
  EXPECT_EQ(result.exitCode, 1);
  const std::vector<SeenRequest> seen = standIn().requests();
  ASSERT_EQ(seen.size(), 10u);
  EXPECT_EQ(seen[0].path, kEndpoint);
  for (std::size_t i = 1; i < seen.size(); ++i) {
    EXPECT_EQ(seen[i].path, "/loop");
    EXPECT_EQ(seen[i].method, "POST");  // 307 repeats the method and the body
    EXPECT_THAT(seen[i].body, HasSubstr(kTtf));
  }
}

// The first file's answer is held back until the second file has been changed, after the walk
// looked at it and before its upload.
class ChangedBeforeUploadTest : public FaultTest {
 protected:
  ProcessResult uploadChangingSecond(const std::function<void(const std::string&)>& change) {
    dir_.write("fonts/one/a.ttf", kTtf);
    dir_.write("fonts/b.ttf", kOtf);
    standIn().script({{.status = 201, .body = okAnswer("u1"), .untilReleased = true}});
    std::future<bool> changed = std::async(std::launch::async, [&] {
      if (!standIn().waitForRequests(1)) return false;
      change(dir_.at("fonts/b.ttf"));
      return standIn().release() == 1;
    });
    ProcessResult result = upload({"fonts"});
    EXPECT_TRUE(changed.get()) << "the first upload never arrived";
    return result;
  }
};

TEST_F(ChangedBeforeUploadTest, ARemovedFileCannotBeOpened) {
  ProcessResult result = uploadChangingSecond([](const std::string& path) { std::filesystem::remove(path); });
  EXPECT_THAT(lines(withoutTimes(result.out)),
              ElementsAre(cachedLine("fonts/one/a.ttf", "u1"),
                          R"({"level":"error","error":"open fonts/b.ttf: no such file or directory")" +
                              errorLine("fonts/b.ttf", "Error occurred while opening file")));
  EXPECT_EQ(result.err, failureReport("1 of 2 asset uploads failed"));
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_EQ(standIn().requests().size(), 1u);
}

TEST_F(ChangedBeforeUploadTest, AGrownOrTruncatedFileIsSentAsItIsAtUploadTime) {
  for (const std::string& now : {kOtf + std::string(200'000, 'g'), kOtf.substr(0, 5)}) {
    SCOPED_TRACE(now.size());
    standIn().reset();
    ProcessResult result = uploadChangingSecond([&](const std::string& path) {
      // Written in place, as a program appending to or truncating the file would.
      const int fd = ::open(path.c_str(), O_WRONLY | O_TRUNC);
      ASSERT_GE(fd, 0);
      ASSERT_EQ(::write(fd, now.data(), now.size()), static_cast<ssize_t>(now.size()));
      ::close(fd);
    });
    const std::vector<std::string> logged = lines(withoutTimes(result.out));
    ASSERT_EQ(logged.size(), 2u) << result.out;
    EXPECT_EQ(logged[0], cachedLine("fonts/one/a.ttf", "u1"));
    const std::string prefix = R"({"level":"info","filepath":"fonts/b.ttf","url":")" + standIn().httpUrl("");
    ASSERT_THAT(logged[1], StartsWith(prefix));
    const std::string assetPath = logged[1].substr(prefix.size(), logged[1].find('"', prefix.size()) - prefix.size());
    EXPECT_EQ(standIn().get(assetPath), now) << "the stored asset is the file as it was at upload time";
    EXPECT_EQ(wholeUploadsOf(standIn().requests(), now), 1u);
    EXPECT_EQ(result.exitCode, 0);
  }
}

// A directory on the second file's path swapped for a link to another tree after the walk
// checked the file: the open's last step alone refuses no link, so the file is told by its device
// and inode. Nothing from outside the tree is sent, and the file's line says why.
TEST_F(FaultTest, ADirectorySwappedForALinkSendsNothingFromOutsideTheTree) {
  dir_.write("fonts/one/deep/a.ttf", kTtf);
  dir_.write("fonts/sub/b.ttf", kOtf);
  const std::string outside = "no font, kept outside the tree";
  dir_.write("outside/b.ttf", outside);
  standIn().script({{.status = 201, .body = okAnswer("u1"), .untilReleased = true}});
  std::future<bool> swapped = std::async(std::launch::async, [&] {
    if (!standIn().waitForRequests(1)) return false;
    const bool done = ::rename(dir_.at("fonts/sub").c_str(), dir_.at("moved").c_str()) == 0 &&
                      ::symlink(dir_.at("outside").c_str(), dir_.at("fonts/sub").c_str()) == 0;
    return standIn().release() == 1 && done;
  });
  ProcessResult result = upload({"fonts"});
  EXPECT_TRUE(swapped.get()) << "the first upload never arrived, or the swap failed";
  EXPECT_THAT(lines(withoutTimes(result.out)),
              ElementsAre(cachedLine("fonts/one/deep/a.ttf", "u1"),
                          R"({"level":"error","error":"open fonts/sub/b.ttf: not the file that was checked")" +
                              errorLine("fonts/sub/b.ttf", "Error occurred while opening file")));
  EXPECT_EQ(result.exitCode, 1);
  const std::vector<SeenRequest> seen = standIn().requests();
  EXPECT_EQ(seen.size(), 1u);
  EXPECT_EQ(wholeUploadsOf(seen, outside), 0u);
}

// Something other than the checked regular file put in its place after the walk: a link (to a
// secret, or to a device that never ends), a FIFO with no writer, a device, a socket. Each is
// the file's open failure; nothing is followed, waited on or read, and nothing is sent.
TEST_F(ChangedBeforeUploadTest, ANonRegularFileSwappedInIsAnOpenFailure) {
  const std::string secret = dir_.write("secret", "top secret bytes");
  struct Case {
    const char* name;
    std::function<int(const char*)> swapIn;
    std::string reason;
  };
  std::vector<Case> cases = {
      {"link to a secret", [&](const char* path) { return ::symlink(secret.c_str(), path); },
       "too many levels of symbolic links"},
      {"link to /dev/zero", [](const char* path) { return ::symlink("/dev/zero", path); },
       "too many levels of symbolic links"},
      {"FIFO", [](const char* path) { return ::mkfifo(path, 0644); }, "not a regular file"},
      {"socket", [](const char* path) { return ::mknod(path, S_IFSOCK | 0644, 0); }, "no such device or address"},
  };
  // A device node of its own needs root.
  if (::geteuid() == 0) {
    cases.push_back({"device reading zeros without end",
                     [](const char* path) { return ::mknod(path, S_IFCHR | 0644, makedev(1, 5)); },
                     "not a regular file"});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    standIn().reset();
    std::filesystem::remove_all(dir_.at("fonts"));
    ProcessResult result = uploadChangingSecond([&](const std::string& path) {
      std::filesystem::remove(path);
      ASSERT_EQ(c.swapIn(path.c_str()), 0) << std::strerror(errno);
    });
    EXPECT_THAT(lines(withoutTimes(result.out)),
                ElementsAre(cachedLine("fonts/one/a.ttf", "u1"),
                            R"({"level":"error","error":"open fonts/b.ttf: )" + c.reason + "\"" +
                                errorLine("fonts/b.ttf", "Error occurred while opening file")));
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(standIn().requests().size(), 1u);
  }
}

// As root, /proc holds /proc/kmsg, a regular file whose read waits for the next kernel message.
TEST_F(FaultTest, WalkingProcEnds) {
  // Hangs only while the kernel has no unread message, which holds once anything has read them.
  ProcessResult result = upload({"/proc"});
  EXPECT_EQ(result.termSignal, 0);
  EXPECT_EQ(standIn().requests().size(), 0u);
}

TEST_F(FaultTest, StdoutAClosedPipeEndsTheRunAtTheFirstLine) {
  dir_.write("fonts/one/a.ttf", kTtf);
  dir_.write("fonts/b.ttf", kOtf);
  int pipeFds[2];
  ASSERT_EQ(::pipe2(pipeFds, O_CLOEXEC), 0);
  ::close(pipeFds[0]);
  ProcessOptions options = uploadOptions();
  options.stdoutFd = pipeFds[1];
  ProcessResult result = uploadWith({"fonts"}, options);
  ::close(pipeFds[1]);

  EXPECT_EQ(result.termSignal, SIGPIPE);
  EXPECT_EQ(result.err, "") << "no diagnostic";
  // The first file was uploaded before its line could not be written; the second never was.
  const std::vector<SeenRequest> seen = standIn().requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(wholeUploadsOf(seen, kTtf), 1u);
}

TEST_F(FaultTest, StdoutReadOnlyGivesADiagnosticPerEventAndTheRightStatus) {
  dir_.write("fonts/one/a.ttf", kTtf);
  dir_.write("fonts/b.ttf", kOtf);
  const std::string readOnly = dir_.write("stdout", "");
  const int fd = ::open(readOnly.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  ProcessOptions options = uploadOptions();
  options.stdoutFd = fd;

  const std::string diagnostic = "kestrovan-cli: could not write event: write /dev/stdout: bad file descriptor\n";
  ProcessResult good = uploadWith({"fonts"}, options);
  EXPECT_EQ(good.err, diagnostic + diagnostic);
  EXPECT_EQ(good.exitCode, 0);

  standIn().script({{.status = 400, .body = R"({"error":"no"})"}});
  ProcessResult failing = uploadWith({"fonts"}, options);
  EXPECT_EQ(failing.err, diagnostic + diagnostic + failureReport("1 of 2 asset uploads failed"));
  EXPECT_EQ(failing.exitCode, 1);
  ::close(fd);
  EXPECT_EQ(std::filesystem::file_size(readOnly), 0u);
  EXPECT_EQ(standIn().requests().size(), 4u);
}

}  // namespace
}  // namespace kestrovan::testing
