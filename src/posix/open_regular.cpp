#include "posix/open_regular.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <utility>

#include "posix/descriptors.h"
#include "posix/stop_signals.h"

namespace kestrovan::posix {
namespace {

// Uploads side by side may hold every descriptor for a moment; each frees its own as it ends.
constexpr std::chrono::seconds kDescriptorWait{30};
constexpr std::chrono::milliseconds kDescriptorPoll{20};

// open(2), waiting for a descriptor while the process has none free.
int openWaitingForDescriptor(const char* path, int flags) {
  const auto deadline = std::chrono::steady_clock::now() + kDescriptorWait;
  for (;;) {
    const int fd = ::open(path, flags);
    if (fd >= 0 || !outOfDescriptors(errno) || std::chrono::steady_clock::now() >= deadline) return fd;
    const int failure = errno;
    const bool waited = sleepUnlessStopped(kDescriptorPoll);
    errno = failure;
    if (!waited) return fd;
  }
}

}  // namespace

Result<RegularFile> openRegularFile(const std::string& path) {
  // O_NONBLOCK: opening a FIFO does not wait for a writer, and a file that would block a
  // read (such as /proc/kmsg) fails the read instead. O_NOCTTY: a terminal never becomes ours.
  UniqueFd fd(openWaitingForDescriptor(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!fd) return Error::fromErrno("open", path, errno);
  struct stat status {};
  if (::fstat(fd.get(), &status) != 0) return Error::fromErrno("open", path, errno);
  if (!S_ISREG(status.st_mode)) return Error("open " + path + ": not a regular file");
  return RegularFile{std::move(fd), static_cast<std::uint64_t>(status.st_size)};
}

}  // namespace kestrovan::posix
