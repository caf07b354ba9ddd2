#include "posix/open_regular.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <optional>
#include <utility>

#include "posix/descriptors.h"
#include "posix/stop_signals.h"

namespace kestrovan::posix {
namespace {

// Uploads side by side may hold every descriptor for a moment; each frees its own as it ends.
constexpr std::chrono::seconds kDescriptorWait{30};
constexpr std::chrono::milliseconds kDescriptorPoll{20};

// openat(2), waiting for a descriptor while the process has none free. The clock is read
// only once the open has failed: the walk opens every file it checks.
int openWaitingForDescriptor(int dirFd, const char* name, int flags) {
  std::optional<std::chrono::steady_clock::time_point> deadline;
  for (;;) {
    const int fd = ::openat(dirFd, name, flags);
    if (fd >= 0 || !outOfDescriptors(errno)) return fd;
    const int failure = errno;
    const auto now = std::chrono::steady_clock::now();
    if (!deadline) deadline = now + kDescriptorWait;
    if (now >= *deadline) return fd;
    const bool waited = sleepUnlessStopped(kDescriptorPoll);
    errno = failure;
    if (!waited) return fd;
  }
}

}  // namespace

const Error ErrNotExist("file does not exist");

Result<RegularFile> openRegularFile(const std::string& path) { return openRegularFileAt(AT_FDCWD, path, path); }

Result<RegularFile> openRegularFileAt(int dirFd, const std::string& name, const std::string& path) {
  // O_NONBLOCK: opening a FIFO does not wait for a writer, and a file that would block a
  // read (such as /proc/kmsg) fails the read instead. O_NOCTTY: a terminal never becomes ours.
  UniqueFd fd(openWaitingForDescriptor(dirFd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!fd && errno == ENOENT) return Error::wrap(Error::fromErrno("open", path, ENOENT).text(), ErrNotExist);
  if (!fd) return Error::fromErrno("open", path, errno);
  struct stat status {};
  if (::fstat(fd.get(), &status) != 0) return Error::fromErrno("open", path, errno);
  if (!S_ISREG(status.st_mode)) return Error("open " + path + ": not a regular file");
  return RegularFile{std::move(fd), static_cast<std::uint64_t>(status.st_size), FileId{status.st_dev, status.st_ino}};
}

Result<RegularFile> openCheckedFile(const std::string& path, const FileId& checked) {
  Result<RegularFile> file = openRegularFile(path);
  if (file && file->id != checked) return Error("open " + path + ": not the file that was checked");
  return file;
}

}  // namespace kestrovan::posix
