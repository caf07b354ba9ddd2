// Opening a font while the process is out of descriptors: the open fails at once, as nothing
// in a program of one thread could free one while it waited.

#include "posix/open_regular.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <future>
#include <utility>
#include <vector>

#include "deep_dirs.h"
#include "descriptor_limit.h"
#include "posix/not_found.h"
#include "temp_dir.h"

namespace kestrovan::posix {
namespace {

// Each open, by path, relative to a directory and of the checked file, fails at once with
// "too many open files" while no descriptor is free, and succeeds once one is.
TEST(OpenRegularFileTest, FailsAtOnceWithoutAFreeDescriptor) {
#ifdef KESTROVAN_SANITIZED
  GTEST_SKIP() << "the sanitizers' runtime needs descriptors of its own (a pipe to test memory) to check a call";
#endif
  kestrovan::testing::TempDir tmp;
  const std::string font = tmp.write("a.ttf", "font bytes");
  const UniqueFd dir(::open(tmp.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  ASSERT_TRUE(dir);
  const Result<RegularFile> checked = openRegularFile(font);
  ASSERT_TRUE(checked.ok()) << checked.error().text();
  const FileId id = checked->id;

  const std::vector<std::pair<std::string, std::function<Result<RegularFile>()>>> opens = {
      {"by path", [&] { return openRegularFile(font); }},
      {"relative to its directory", [&] { return openRegularFileAt(dir.get(), "a.ttf", font); }},
      {"the checked file", [&] { return openCheckedFile(font, id); }},
  };
  for (const auto& [name, open] : opens) {
    SCOPED_TRACE(name);
    const int probe = ::dup(0);
    ASSERT_GE(probe, 0);
    ::close(probe);
    kestrovan::testing::DescriptorLimit limit(static_cast<rlim_t>(probe) + 8);
    std::vector<int> taken;
    for (int fd; taken.size() < 64 && (fd = ::dup(0)) >= 0;) taken.push_back(fd);
    ASSERT_EQ(errno, EMFILE) << "every descriptor is taken";

    // A generous bound, far below the 30 s an open once waited for a descriptor to be closed.
    std::future<Result<RegularFile>> attempt = std::async(std::launch::async, open);
    EXPECT_EQ(attempt.wait_for(std::chrono::seconds(10)), std::future_status::ready) << "the open waits";
    const Result<RegularFile> refused = attempt.get();
    ::close(taken.back());
    taken.pop_back();
    const Result<RegularFile> opened = open();
    for (int fd : taken) ::close(fd);
    limit.restore();

    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().text(), "open " + font + ": too many open files");
    ASSERT_TRUE(opened.ok()) << opened.error().text();
    EXPECT_EQ(opened->size, 10u);
  }
}

// A file below a path longer than PATH_MAX, which the kernel refuses whole, opens as any other;
// a missing one there is missing, not a name too long.
TEST(OpenRegularFileTest, OpensFilesBelowAPathLongerThanPathMax) {
  kestrovan::testing::TempDir tmp;
  const kestrovan::testing::DeepDirs deep(tmp.path().string());
  const std::string font = tmp.at(deep.write("a.ttf", "font bytes"));
  ASSERT_GT(font.size(), static_cast<std::size_t>(PATH_MAX));

  const Result<RegularFile> opened = openRegularFile(font);
  ASSERT_TRUE(opened.ok()) << opened.error().text();
  EXPECT_EQ(opened->size, 10u);
  const Result<RegularFile> checked = openCheckedFile(font, opened->id);
  EXPECT_TRUE(checked.ok()) << checked.error().text();
  EXPECT_FALSE(notFound(font));
  EXPECT_FALSE(notFound(tmp.at(deep.relative()) + "/"));

  const std::string missing = tmp.at(deep.relative()) + "/missing.ttf";
  const Result<RegularFile> refused = openRegularFile(missing);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().text(), "open " + missing + ": no such file or directory");
  EXPECT_TRUE(refused.error().is(ErrNotExist));
  EXPECT_TRUE(notFound(missing));
}

}  // namespace
}  // namespace kestrovan::posix
