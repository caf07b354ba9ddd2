// The built binary started from a shell with a low `ulimit -n`, as a user's shell hands it on:
// descriptors the shell opened before lowering its limit, numbered above it, take no slot the
// run could open; and a font that cannot be opened for want of a descriptor fails at once.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <regex>

#include "upload_run.h"

namespace kestrovan::testing {
namespace {

using ::testing::Contains;
using ::testing::Each;
using ::testing::HasSubstr;

using DescriptorLimitTest = UploadTest;

/// `asset_upload ARGS...` in the test's folder, exec'd by bash after `shellSetup` (which may
/// open descriptors and lower the limit); the tool's path is $0.
ProcessResult uploadFromShell(const std::string& shellSetup, const std::vector<std::string>& args,
                              ProcessOptions options) {
  std::vector<std::string> argv{"bash", "-c", shellSetup + "\nexec \"$0\" asset_upload \"$@\"", cliPath()};
  argv.insert(argv.end(), args.begin(), args.end());
  return runProcess(argv, options);
}

TEST_F(DescriptorLimitTest, DescriptorsInheritedAboveTheLimitLeaveTheFreeOnesToUploads) {
  for (int i = 0; i < 8; ++i) dir_.write("fonts/" + std::to_string(i) + ".ttf", kTtf + std::to_string(i));
  // 21 descriptors at 30-50, then a limit of 26: every number from 3 to 25 is free.
  const ProcessResult result = uploadFromShell("for fd in {30..50}; do eval \"exec $fd</dev/null\"; done\nulimit -n 26",
                                               {"--verbose", "--concurrency", "8", "fonts"}, uploadOptions());
  EXPECT_FALSE(result.timedOut);
  std::smatch lowered;
  ASSERT_TRUE(std::regex_search(result.err, lowered,
                                std::regex("\n--concurrency 8 lowered to ([0-9]+): ([0-9]+) free file descriptors "
                                           "leave room for no more uploads at once\n")))
      << result.err;
  // Only the tool's own pipes (a stop's and a forced stop's) and what the test process leaves
  // open beyond 0-2 may take a few of the 23.
  EXPECT_GE(std::stoi(lowered[2]), 16) << lowered[0];
  EXPECT_LE(std::stoi(lowered[2]), 23) << lowered[0];
  EXPECT_GE(std::stoi(lowered[1]), 2) << lowered[0];
  const std::vector<std::string> logged = lines(withoutTimes(result.out));
  EXPECT_EQ(logged.size(), 8u) << result.out;
  EXPECT_THAT(logged, Each(HasSubstr("Cached Asset URL")));
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(standIn().requests().size(), 8u);
}

TEST_F(DescriptorLimitTest, AFontOpenedWithoutAFreeDescriptorFailsAtOnce) {
#ifdef KESTROVAN_SANITIZED
  GTEST_SKIP() << "the sanitizers' runtime needs descriptors of its own (a pipe to test memory) to check a call";
#endif
  for (int i = 0; i < 3; ++i) dir_.write("fonts/" + std::to_string(i) + ".ttf", kTtf + std::to_string(i));
  // 0-2 and the walk's directory fill a limit of 4: no font can be opened for its check.
  ProcessOptions options = uploadOptions();
  // Far below the 30 s each open once waited for a descriptor that nothing would close.
  options.timeout = std::chrono::seconds(10);
  const ProcessResult result =
      uploadFromShell("for fd in {3..9}; do eval \"exec $fd>&-\"; done\nulimit -n 4", {"--dry-run", "fonts"}, options);
  EXPECT_FALSE(result.timedOut);
  const std::vector<std::string> logged = lines(withoutTimes(result.out));
  ASSERT_EQ(logged.size(), 3u) << result.out;
  for (int i = 0; i < 3; ++i) {
    const std::string path = "fonts/" + std::to_string(i) + ".ttf";
    EXPECT_THAT(logged,
                Contains(R"({"level":"error","error":"open )" + path + R"(: too many open files","filepath":")" + path +
                         R"(","time":"T","message":"Error occurred while opening file"})"));
  }
  EXPECT_EQ(result.err, failureReport("3 files could not be read"));
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_TRUE(standIn().requests().empty());
}

}  // namespace
}  // namespace kestrovan::testing
