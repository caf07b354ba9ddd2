// How many descriptors the process may still open, checked against how many it can: in a child
// process whose soft limit is lowered below descriptors it already holds, as a shell with a low
// `ulimit -n` hands on descriptors opened before it.

#include "posix/descriptors.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ostream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "pipe.h"

namespace kestrovan::posix {
namespace {

struct Counted {
  unsigned long long reported = 0;  ///< what freeDescriptors() said
  unsigned long long opened = 0;    ///< how many dup() calls then succeeded before EMFILE
};

/// In a child: the two lowest free numbers become the only free ones below a soft limit set
/// just above them, with descriptors open at `aboveLimit` numbers past that limit (0 is the
/// limit itself); then freeDescriptors() is asked, and the child opens until it cannot.
Counted countInChild(const std::vector<int>& aboveLimit) {
  testing::Pipe report;
  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork");
  if (pid == 0) {
    const int any = report.writeEnd();  // an open descriptor to copy
    std::vector<int> free;
    for (int fd = 0; free.size() < 2; ++fd) {
      if (fcntl(fd, F_GETFD) == -1) free.push_back(fd);
    }
    const int limit = free.back() + 1;
    rlimit lowered{};
    if (getrlimit(RLIMIT_NOFILE, &lowered) != 0) _exit(2);
    // Whatever the test process holds above the limit goes, so that a case holds only its own.
    const rlim_t highest = std::min<rlim_t>(lowered.rlim_cur, 65536);
    for (int fd = limit; static_cast<rlim_t>(fd) < highest; ++fd) close(fd);
    for (const int offset : aboveLimit) {
      if (dup2(any, limit + offset) != limit + offset) _exit(3);
    }
    lowered.rlim_cur = static_cast<rlim_t>(limit);
    if (setrlimit(RLIMIT_NOFILE, &lowered) != 0) _exit(4);

    const unsigned long long reported = freeDescriptors();
    unsigned long long opened = 0;
    while (dup(any) >= 0) ++opened;
    if (errno != EMFILE) _exit(5);
    const std::string line = std::to_string(reported) + " " + std::to_string(opened);
    _exit(write(report.writeEnd(), line.data(), line.size()) == static_cast<ssize_t>(line.size()) ? 0 : 6);
  }
  const std::string line = report.drain();
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child status " << status;
  Counted counted;
  std::istringstream(line) >> counted.reported >> counted.opened;
  return counted;
}

struct AboveLimitCase {
  std::string name;
  std::vector<int> aboveLimit;
};

// A failed case names itself rather than printing its bytes.
void PrintTo(const AboveLimitCase& aboveLimitCase, std::ostream* out) { *out << aboveLimitCase.name; }

class FreeDescriptorsTest : public ::testing::TestWithParam<AboveLimitCase> {};

TEST_P(FreeDescriptorsTest, CountsOnlyTheNumbersBelowTheSoftLimit) {
  const Counted counted = countInChild(GetParam().aboveLimit);
  EXPECT_EQ(counted.opened, 2u) << "the child leaves exactly two numbers free below its limit";
  EXPECT_EQ(counted.reported, counted.opened);
}

INSTANTIATE_TEST_SUITE_P(Descriptors, FreeDescriptorsTest,
                         ::testing::Values(AboveLimitCase{"NoneAbove", {}}, AboveLimitCase{"OneAtTheLimit", {0}},
                                           AboveLimitCase{"SeveralFarAbove", {1, 2, 3, 10, 40, 41}}),
                         [](const ::testing::TestParamInfo<AboveLimitCase>& param) { return param.param.name; });

}  // namespace
}  // namespace kestrovan::posix
