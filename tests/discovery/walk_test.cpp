#include "discovery/walk.h"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <set>
#include <sstream>
#include <thread>

#include "deep_dirs.h"
#include "descriptor_limit.h"
#include "fixture.h"
#include "pipe.h"
#include "posix/unique_handle.h"
#include "process.h"
#include "stdout_capture.h"
#include "temp_dir.h"

namespace kestrovan::discovery {
namespace {

using testing::CurrentDirGuard;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testing::listingOrder;
using ::testing::MatchesRegex;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

/// Each test walks relative paths inside its own temporary directory, as a user would type them.
class WalkTest : public ::testing::Test {
 protected:
  WalkTest() : cwd_(tmp_.path().string()) {}

  void font(const std::string& path, const std::string& bytes = testing::trueTypeBytes()) { tmp_.write(path, bytes); }
  void mkdir(const std::string& path) { tmp_.mkdir(path); }

  std::vector<std::string> walk(const std::vector<std::string>& args) {
    Result<FoundFonts> result = collectFilePaths(args);
    EXPECT_TRUE(result.ok()) << result.error().text();
    return result.ok() ? result->filePaths : std::vector<std::string>{};
  }

  kestrovan::testing::TempDir tmp_;
  CurrentDirGuard cwd_;
};

/// Whether `a` comes before `b` in the listing of `dir`.
bool listedBefore(const std::string& dir, const std::string& a, const std::string& b) {
  for (const std::string& name : listingOrder(dir)) {
    if (name == a) return true;
    if (name == b) return false;
  }
  throw std::logic_error("neither entry listed");
}

TEST_F(WalkTest, WorkedExampleOrder) {
  font("a/f.ttf");
  font("a/a1/h.otf", testing::openTypeBytes());
  font("b/g.woff", testing::woffBytes());
  font("b/b1/i.woff2", testing::woff2Bytes());
  font("b/b2/j.ttf");

  // ext4 lists a directory in hash order, which the test cannot choose; b1 and b2 are
  // the only siblings whose order shows in the result, so the expectation follows the
  // order readdir really gives. With b1 first it is exactly the documented example.
  std::vector<std::string> b12 = {"b/b1/i.woff2", "b/b2/j.ttf"};
  if (!listedBefore("b", "b1", "b2")) std::swap(b12[0], b12[1]);
  EXPECT_THAT(walk({"a", "b"}), ElementsAre("a/a1/h.otf", b12[0], b12[1], "a/f.ttf", "b/g.woff"));
}

/// Upload order as promised, computed level by level from readdir's own order: the
/// deepest level first; within a level, directories in natural order; within one
/// directory, its fonts in listing order.
std::vector<std::string> promisedOrder(const std::vector<std::string>& args, const std::set<std::string>& fonts) {
  std::vector<std::vector<std::string>> levels = {args};
  while (!levels.back().empty()) {
    std::vector<std::string> next;
    for (const std::string& dir : levels.back()) {
      for (const std::string& name : listingOrder(dir)) {
        if (fs::is_directory(fs::symlink_status(dir + "/" + name))) next.push_back(dir + "/" + name);
      }
    }
    levels.push_back(std::move(next));
  }
  std::vector<std::string> order;
  for (auto level = levels.rbegin(); level != levels.rend(); ++level) {
    for (const std::string& dir : *level) {
      for (const std::string& name : listingOrder(dir)) {
        if (fonts.count(dir + "/" + name) != 0) order.push_back(dir + "/" + name);
      }
    }
  }
  return order;
}

std::size_t openDescriptors() {
  return static_cast<std::size_t>(std::distance(fs::directory_iterator("/proc/self/fd"), {}));
}

TEST_F(WalkTest, DeepTreeFollowsLevelOrderAndListingOrder) {
  std::set<std::string> fonts;
  const std::string kinds[] = {testing::trueTypeBytes(), testing::openTypeBytes(), testing::woffBytes(),
                               testing::woff2Bytes()};
  int n = 0;
  // Three levels under each of two arguments; every directory holds fonts, text and an empty file.
  for (const std::string root : {"r1", "r2"}) {
    for (const std::string mid : {"m3", "m1", "m2", ""}) {
      for (const std::string leaf : {"z", "a", "q", ""}) {
        std::string dir = root;
        if (!mid.empty()) dir += "/" + mid;
        if (!mid.empty() && !leaf.empty()) dir += "/" + leaf;
        for (const std::string name : {"k", "c", "x", "b", "p"}) {
          const std::string path = dir + "/" + name + std::to_string(n);
          font(path, kinds[n++ % 4]);
          fonts.insert(path);
        }
        tmp_.write(dir + "/notes.ttf", "plain text, not a font\n");
        tmp_.write(dir + "/empty.woff", "");
      }
    }
  }
  const std::size_t before = openDescriptors();
  const std::vector<std::string> result = walk({"r2", "r1"});
  EXPECT_EQ(openDescriptors(), before);
  EXPECT_EQ(result.size(), fonts.size());
  EXPECT_EQ(result, promisedOrder({"r2", "r1"}, fonts));
}

TEST_F(WalkTest, RepeatedArgumentIsListedOnceAtItsLastPlace) {
  font("p/p.ttf");
  font("q/q.ttf");
  EXPECT_THAT(walk({"p", "q", "p"}), ElementsAre("q/q.ttf", "p/p.ttf"));
}

TEST_F(WalkTest, DifferentSpellingsOfOneDirectoryAreListedTwice) {
  font("fonts/x.ttf");
  EXPECT_THAT(walk({"fonts", "fonts/"}), ElementsAre("fonts/x.ttf", "fonts/x.ttf"));
}

TEST_F(WalkTest, DotReachesTheSameStringAsTheArgument) {
  font("fonts/x.ttf");
  font("y.ttf");
  EXPECT_THAT(walk({"fonts", "."}), ElementsAre("fonts/x.ttf", "y.ttf"));
  EXPECT_THAT(walk({"./fonts", "."}), ElementsAre("fonts/x.ttf", "fonts/x.ttf", "y.ttf"));
}

TEST_F(WalkTest, SymlinkArgumentIsWalkedUnderItsOwnPath) {
  font("real/a.ttf");
  fs::create_directory_symlink("real", tmp_.path() / "link");
  EXPECT_THAT(walk({"link"}), ElementsAre("link/a.ttf"));
  EXPECT_THAT(walk({"link/"}), ElementsAre("link/a.ttf"));
}

TEST_F(WalkTest, SymlinksInsideTheTreeAreNeverFollowed) {
  font("tree/kept.ttf");
  font("elsewhere/font.ttf");
  font("elsewhere/sub/deep.ttf");
  fs::create_symlink("../elsewhere/font.ttf", tmp_.path() / "tree/linked.ttf");
  fs::create_directory_symlink("../elsewhere", tmp_.path() / "tree/linkeddir");
  fs::create_symlink("missing", tmp_.path() / "tree/dangling");
  EXPECT_THAT(walk({"tree"}), ElementsAre("tree/kept.ttf"));
}

TEST_F(WalkTest, PipesAreSkippedWithoutBeingOpened) {
  font("dir/a.ttf");
  // Opening a pipe with no writer would block the walk for good.
  ASSERT_EQ(::mkfifo(tmp_.at("dir/pipe.ttf").c_str(), 0644), 0);
  EXPECT_THAT(walk({"dir"}), ElementsAre("dir/a.ttf"));
}

TEST_F(WalkTest, NonFontsAndEmptyDirectoriesAddNothing) {
  mkdir("empty");
  tmp_.write("texts/readme.ttf", "just text");
  tmp_.write("texts/collection.ttc", "ttcf" + std::string(60, '\0'));
  EXPECT_THAT(walk({"empty", "texts"}), IsEmpty());
}

TEST_F(WalkTest, MissingOrDanglingArgumentsYieldNothing) {
  font("fonts/x.ttf");
  fs::create_directory_symlink("nowhere", tmp_.path() / "dangling");
  EXPECT_THAT(walk({"missing"}), IsEmpty());
  EXPECT_THAT(walk({"missing", "dangling", "fonts", "fonts/x.ttf/below"}), ElementsAre("fonts/x.ttf"));
}

// However deep a font lies, the walk finds it: below a directory found by the walk and below
// an argument that is itself longer than PATH_MAX.
TEST_F(WalkTest, FontsBelowPathsLongerThanPathMaxAreFound) {
  font("top.ttf");
  const kestrovan::testing::DeepDirs deep(tmp_.path().string());
  const std::string deepFont = deep.write("deep.ttf", testing::trueTypeBytes());
  ASSERT_GT(deepFont.size(), static_cast<std::size_t>(PATH_MAX));
  EXPECT_THAT(walk({"."}), ElementsAre(deepFont, "top.ttf"));
  EXPECT_THAT(walk({deep.relative()}), ElementsAre(deepFont));
}

// A directory that cannot be opened for want of a name no directory can hold ends the walk
// naming it, as any other directory that cannot be opened does, instead of being left out.
TEST_F(WalkTest, AnArgumentThatCannotBeLookedUpEndsTheWalkNamingIt) {
  const std::string tooLong(NAME_MAX + 1, 'n');
  const Result<FoundFonts> result = collectFilePaths({tooLong});
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().text(), "open " + tooLong + ": file name too long");
}

TEST_F(WalkTest, RegularFileArgumentStopsTheWalk) {
  font("x.ttf");
  font("fonts/a.ttf");
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"x.ttf"},
        // fonts is listed first; its files are dropped
        std::vector<std::string>{"x.ttf", "fonts"}, std::vector<std::string>{"fonts", "x.ttf"}}) {
    Result<FoundFonts> result = collectFilePaths(args);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().text(), "specified path is not a directory: x.ttf");
    EXPECT_TRUE(result.error().is(ErrPathNotADirectory));
  }
}

TEST_F(WalkTest, EntriesRemovedWhileListingAreLeftOut) {
  font("churn/f.ttf");
  std::atomic<bool> stop{false};
  // Entries appear and vanish all the time, so some vanish between the listing and
  // their status; those must be left out, not end the walk. Symbolic links are used
  // because the walk never opens them, so no other race can show.
  std::thread churn([&] {
    const std::string base = tmp_.at("churn/l");
    while (!stop) {
      for (int i = 0; i < 64; ++i) {
        if (::symlink("f.ttf", (base + std::to_string(i)).c_str()) != 0) continue;  // not made: nothing to churn
      }
      for (int i = 0; i < 64; ++i) ::unlink((base + std::to_string(i)).c_str());
    }
  });
  for (int i = 0; i < 300; ++i) {
    Result<FoundFonts> result = collectFilePaths({"churn"});
    if (!result.ok()) {
      ADD_FAILURE() << result.error().text();
      break;
    }
    EXPECT_THAT(result->filePaths, ElementsAre("churn/f.ttf"));
  }
  stop = true;
  churn.join();
}

TEST_F(WalkTest, DirectoriesRemovedDuringTheWalkAreLeftOut) {
  font("churn/f.ttf");
  std::atomic<bool> stop{false};
  // A subdirectory appears and vanishes all the time, so it vanishes at every step of its
  // own listing: before its status, between its status and its opening, while it is read.
  // However late it goes, it is as if it had never been there.
  std::thread churn([&] {
    const std::string dir = tmp_.at("churn/d");
    const std::string sub = dir + "/s";
    while (!stop) {
      (void)::mkdir(dir.c_str(), 0755);
      (void)::mkdir(sub.c_str(), 0755);
      (void)::rmdir(sub.c_str());
      (void)::rmdir(dir.c_str());
    }
  });
  for (int i = 0; i < 2000; ++i) {
    Result<FoundFonts> result = collectFilePaths({"churn"});
    if (!result.ok()) {
      ADD_FAILURE() << "walk " << i << ": " << result.error().text();
      break;
    }
    EXPECT_THAT(result->filePaths, ElementsAre("churn/f.ttf"));
  }
  stop = true;
  churn.join();
}

TEST_F(WalkTest, ASubdirectorySwappedForALinkIsNeverFollowed) {
  font("tree/sub/a.ttf");
  font("outside/b.ttf");
  ASSERT_EQ(::symlink(tmp_.at("outside").c_str(), tmp_.at("link").c_str()), 0);
  std::atomic<bool> stop{false};
  // tree/sub is a directory and a link to another tree by turns, so the swap falls between
  // its parent's listing and its own opening in some walks.
  std::thread churn([&] {
    const std::string sub = tmp_.at("tree/sub");
    const std::string link = tmp_.at("link");
    while (!stop) (void)::renameat2(AT_FDCWD, sub.c_str(), AT_FDCWD, link.c_str(), RENAME_EXCHANGE);
  });
  for (int i = 0; i < 50000; ++i) {
    Result<FoundFonts> result = collectFilePaths({"tree"});
    if (!result.ok()) {
      ADD_FAILURE() << "walk " << i << ": " << result.error().text();
      break;
    }
    for (const std::string& path : result->filePaths) ASSERT_EQ(path, "tree/sub/a.ttf") << "walk " << i;
  }
  stop = true;
  churn.join();
}

// A stop signal that has come ends the walk before its next entry: nothing more is opened,
// kept or logged, and the walk says it was cut short. The same walk without one finds both.
TEST_F(WalkTest, AStopSignalEndsTheWalkBeforeTheNextEntry) {
  font("fonts/a.ttf");
  font("fonts/sub/b.ttf");
  tmp_.write("fonts/notes.ttf", "plain text");
  kestrovan::testing::ProcessOptions options;
  options.cwd = tmp_.path().string();
  const kestrovan::testing::ProcessResult stopped =
      kestrovan::testing::runProcess({WALK_PROBE_PATH, "--stop-signal-first", "fonts"}, options);
  EXPECT_EQ(stopped.out, "stopped\n");
  EXPECT_EQ(stopped.err, "");
  EXPECT_EQ(stopped.exitCode, 0);
  const kestrovan::testing::ProcessResult whole = kestrovan::testing::runProcess({WALK_PROBE_PATH, "fonts"}, options);
  EXPECT_EQ(whole.out, "kept: fonts/sub/b.ttf\nkept: fonts/a.ttf\n");
  EXPECT_EQ(whole.exitCode, 0);
}

/// Names `dir`'s one font so that the listing gives at least `before` of its `fillers` text
/// files ahead of it: readdir's order is the file system's (by hash, by creation, newest
/// first), so names and the order of creation are tried until one does. Returns the name.
std::string fontListedAfter(kestrovan::testing::TempDir& tmp, const std::string& dir, int fillers, std::size_t before) {
  for (int attempt = 0; attempt < 64; ++attempt) {
    fs::remove_all(tmp.at(dir));
    const std::string name = std::string("x").append(std::to_string(attempt)).append(".ttf");
    if (attempt % 2 == 1) tmp.write(dir + "/" + name, testing::trueTypeBytes());
    for (int i = 0; i < fillers; ++i)
      tmp.write(std::string(dir).append("/f").append(std::to_string(1000 + i)).append(".txt"), "plain text");
    if (attempt % 2 == 0) tmp.write(dir + "/" + name, testing::trueTypeBytes());
    const std::vector<std::string> order = listingOrder(tmp.at(dir));
    if (static_cast<std::size_t>(std::find(order.begin(), order.end(), name) - order.begin()) >= before) return name;
  }
  throw std::logic_error("no name listed late enough");
}

/// The lines of `text`, each without its line break.
std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> found;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) found.push_back(line);
  return found;
}

/// Standard output on `fd` for its lifetime.
class StdoutTo {
 public:
  explicit StdoutTo(int fd) : saved_(::dup(STDOUT_FILENO)) { ::dup2(fd, STDOUT_FILENO); }
  ~StdoutTo() {
    ::dup2(saved_, STDOUT_FILENO);
    ::close(saved_);
  }
  StdoutTo(const StdoutTo&) = delete;
  StdoutTo& operator=(const StdoutTo&) = delete;

 private:
  int saved_;
};

// What becomes of a file between the listing and its open. The seam is made every time: with
// no descriptor free but the one the directory takes, each text file listed before the font
// fails its open and is logged, to a pipe of one page that nobody reads until the font has
// been changed. The walk cannot reach the font before then, as more lines come before it
// than the pipe holds; it has listed the directory once the first line is in. Removed, the font
// is left out as if it had never been listed (neither logged nor counted); anything else in its
// place is refused, never followed, waited on or read.
TEST_F(WalkTest, AFileChangedBetweenTheListingAndItsOpen) {
#ifdef KESTROVAN_SANITIZED
  GTEST_SKIP() << "the sanitizers' runtime needs descriptors of its own (a pipe to test memory) to check a call";
#endif
  struct Case {
    const char* name;
    int (*change)(const char* path);  // made at `path` + ".new", renamed over `path`
    const char* refusal;              // the open's error, if any
  };
  const Case cases[] = {
      {"removed", [](const char* path) { return ::unlink(path); }, nullptr},
      {"link to a font", [](const char* path) { return ::symlink("../elsewhere/font.ttf", path); },
       "too many levels of symbolic links"},
      {"FIFO", [](const char* path) { return ::mkfifo(path, 0644); }, "not a regular file"},
  };
  font("elsewhere/font.ttf");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    kestrovan::testing::Pipe output;
    const int capacity = ::fcntl(output.writeEnd(), F_SETPIPE_SZ, 4096);
    ASSERT_GT(capacity, 0);
    // Every line is longer than 100 bytes: the pipe is full before the walk meets the font.
    const std::string name = fontListedAfter(tmp_, "dir", 200, static_cast<std::size_t>(capacity / 100 + 1));
    const std::string path = tmp_.at("dir/" + name);
    std::optional<Result<FoundFonts>> result;
    std::atomic<bool> walked{false};
    std::string out;
    bool changed = false;
    {
      const StdoutTo toPipe(output.writeEnd());
      const int last = ::dup(0);
      ASSERT_GE(last, 0);
      kestrovan::testing::DescriptorLimit limit(static_cast<rlim_t>(last) + 1);
      ::close(last);  // the one descriptor free: the walk's directory takes it

      std::thread walker([&] {
        result = collectFilePaths({"dir"});
        walked = true;
      });
      int held = 0;
      for (int tries = 0; tries < 10'000 && held == 0; ++tries) {
        std::this_thread::sleep_for(1ms);
        (void)::ioctl(output.readEnd(), FIONREAD, &held);
      }
      const std::string staged = path + ".new";
      changed = held > 0 &&
                (c.refusal == nullptr ? c.change(path.c_str()) == 0
                                      : c.change(staged.c_str()) == 0 && ::rename(staged.c_str(), path.c_str()) == 0);
      limit.restore();
      // Read until the walk is over and its last line is out.
      for (int idle = 0; idle < 6000;) {
        pollfd ready{output.readEnd(), POLLIN, 0};
        const bool done = walked;
        if (::poll(&ready, 1, 10) > 0) {
          char buf[4096];
          const ssize_t n = ::read(output.readEnd(), buf, sizeof buf);
          if (n > 0) out.append(buf, static_cast<std::size_t>(n));
        } else if (done) {
          break;
        } else {
          ++idle;
        }
      }
      walker.join();
    }
    ASSERT_TRUE(changed) << "listed: " << (out.empty() ? "no" : "yes") << "; " << std::strerror(errno);

    ASSERT_TRUE(result->ok()) << result->error().text();
    EXPECT_THAT((*result)->filePaths, IsEmpty());
    std::string fontLines;
    std::size_t fillersRefused = 0;
    for (const std::string& line : linesOf(kestrovan::testing::withoutTimes(out))) {
      if (line.find("dir/" + name) != std::string::npos) {
        fontLines += line + "\n";
      } else {
        EXPECT_THAT(line, MatchesRegex(R"(\{"level":"error","error":"open dir/f[0-9]+\.txt: too many open files",)"
                                       R"("filepath":"dir/f[0-9]+\.txt","time":"T",)"
                                       R"("message":"Error occurred while opening file"\})"));
        ++fillersRefused;
      }
    }
    EXPECT_GE(fillersRefused, 1u);
    EXPECT_EQ((*result)->unreadableFiles, fillersRefused + (c.refusal == nullptr ? 0u : 1u));
    std::string refused;
    if (c.refusal != nullptr) {
      refused.append(R"({"level":"error","error":"open dir/)").append(name).append(": ").append(c.refusal);
      refused.append(R"(","filepath":"dir/)").append(name);
      refused.append(R"(","time":"T","message":"Error occurred while opening file"})").append("\n");
    }
    EXPECT_EQ(fontLines, refused);
    fs::remove(path);
  }
}

}  // namespace
}  // namespace kestrovan::discovery
