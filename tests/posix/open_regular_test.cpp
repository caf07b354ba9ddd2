// Opening a font while the process is out of descriptors: the open waits for one to be
// closed instead of failing the upload.

#include "posix/open_regular.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <future>
#include <thread>
#include <vector>

#include "descriptor_limit.h"
#include "temp_dir.h"

namespace kestrovan::posix {
namespace {

TEST(OpenRegularFileTest, WaitsForAFreeDescriptor) {
#ifdef KESTROVAN_SANITIZED
  GTEST_SKIP() << "the sanitizers' runtime needs descriptors of its own (a pipe to test memory) to check a call";
#endif
  kestrovan::testing::TempDir tmp;
  const std::string font = tmp.write("a.ttf", "font bytes");
  const int probe = ::dup(0);
  ASSERT_GE(probe, 0);
  ::close(probe);
  const kestrovan::testing::DescriptorLimit limit(static_cast<rlim_t>(probe) + 8);
  std::vector<int> taken;
  for (int fd; taken.size() < 64 && (fd = ::dup(0)) >= 0;) taken.push_back(fd);
  ASSERT_EQ(errno, EMFILE) << "every descriptor is taken";

  std::future<Result<RegularFile>> opened = std::async(std::launch::async, [&] { return openRegularFile(font); });
  ASSERT_EQ(opened.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout)
      << "the open waits while no descriptor is free";
  ::close(taken.back());
  taken.pop_back();
  const Result<RegularFile> file = opened.get();
  for (int fd : taken) ::close(fd);
  ASSERT_TRUE(file.ok()) << file.error().text();
  EXPECT_EQ(file->size, 10u);
}

}  // namespace
}  // namespace kestrovan::posix
