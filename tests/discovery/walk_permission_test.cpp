#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "deep_dirs.h"
#include "fixture.h"
#include "process.h"
#include "stdout_capture.h"
#include "temp_dir.h"

namespace kestrovan::discovery {
namespace {

namespace fs = std::filesystem;
using kestrovan::testing::ProcessResult;

/// Permission bits mean nothing to root, so these walks run in a child as nobody.
class UnprivilegedWalkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::geteuid() == 0 && ::access("/usr/bin/setpriv", X_OK) != 0) {
      GTEST_SKIP() << "running as root and setpriv (util-linux) is missing: cannot drop privileges";
    }
    // The build tree may not be reachable by nobody; the temporary directory is.
    probe_ = tmp_.at("walk_probe");
    fs::copy_file(WALK_PROBE_PATH, probe_);
    ::chmod(probe_.c_str(), 0755);
  }

  void font(const std::string& path) { tmp_.write(path, testing::trueTypeBytes()); }
  void chmod(const std::string& path, mode_t mode) { ASSERT_EQ(::chmod(tmp_.at(path).c_str(), mode), 0); }

  ProcessResult walkAsNobody(const std::vector<std::string>& args) {
    std::vector<std::string> argv;
    if (::geteuid() == 0) argv = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
    argv.push_back(probe_);
    argv.insert(argv.end(), args.begin(), args.end());
    kestrovan::testing::ProcessOptions options;
    options.cwd = tmp_.path().string();
    ProcessResult result = kestrovan::testing::runProcess(argv, options);
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.err, "");
    return result;
  }

  kestrovan::testing::TempDir tmp_;
  std::string probe_;
};

TEST_F(UnprivilegedWalkTest, UnreadableFontIsLoggedAndTheWalkGoesOn) {
  font("fonts/a.ttf");
  font("fonts/b.ttf");
  chmod("fonts/a.ttf", 0);
  EXPECT_EQ(kestrovan::testing::withoutTimes(walkAsNobody({"fonts"}).out),
            R"({"level":"error","error":"open fonts/a.ttf: permission denied","filepath":"fonts/a.ttf",)"
            R"("time":"T","message":"Error occurred while opening file"})"
            "\nkept: fonts/b.ttf\nunreadable: 1\n");
}

TEST_F(UnprivilegedWalkTest, UnreadableSubdirectoryStopsTheWholeWalk) {
  font("tree/top.ttf");
  font("tree/ok/x.ttf");
  font("tree/locked/y.ttf");
  chmod("tree/locked", 0300);
  EXPECT_EQ(walkAsNobody({"tree"}).out, "error: open tree/locked: permission denied\n");
}

// Below a path longer than PATH_MAX a directory that cannot be opened is named as anywhere else.
TEST_F(UnprivilegedWalkTest, UnreadableDirectoryBelowAPathLongerThanPathMaxStopsTheWalk) {
  font("tree/top.ttf");
  const kestrovan::testing::DeepDirs deep(tmp_.at("tree"));
  deep.write("deep.ttf", testing::trueTypeBytes());
  const std::string locked = "tree/" + deep.mkdir("locked", 0300);
  EXPECT_EQ(walkAsNobody({"tree"}).out, "error: open " + locked + ": permission denied\n");
}

TEST_F(UnprivilegedWalkTest, ReadableButUnsearchableDirectoryFailsOnItsFirstEntry) {
  font("tree/top.ttf");
  font("tree/nosearch/e1.ttf");
  font("tree/nosearch/e2.ttf");
  const std::string first = testing::listingOrder(tmp_.at("tree/nosearch")).front();
  chmod("tree/nosearch", 0644);
  EXPECT_EQ(walkAsNobody({"tree"}).out, "error: lstat tree/nosearch/" + first + ": permission denied\n");
}

// The listing gives each entry's type without a search, so the first entry's status is taken
// anyway: a directory of directories fails as one of files does.
TEST_F(UnprivilegedWalkTest, ReadableButUnsearchableDirectoryOfDirectoriesFailsOnItsFirstEntry) {
  font("tree/nosearch/s1/x.ttf");
  font("tree/nosearch/s2/y.ttf");
  const std::string first = testing::listingOrder(tmp_.at("tree/nosearch")).front();
  chmod("tree/nosearch", 0644);
  EXPECT_EQ(walkAsNobody({"tree"}).out, "error: lstat tree/nosearch/" + first + ": permission denied\n");
}

TEST_F(UnprivilegedWalkTest, ArgumentBehindAnUnsearchableDirectoryIsSkipped) {
  font("hidden/inner/x.ttf");
  font("visible/v.ttf");
  chmod("hidden", 0600);
  EXPECT_EQ(walkAsNobody({"hidden/inner", "visible"}).out, "kept: visible/v.ttf\n");
}

}  // namespace
}  // namespace kestrovan::discovery
