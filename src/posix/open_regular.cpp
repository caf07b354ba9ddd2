#include "posix/open_regular.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <optional>
#include <utility>

#include "posix/reach_path.h"

namespace kestrovan::posix {

const Error ErrNotExist("file does not exist");

namespace {

Error openError(const std::string& path, int errnum) {
  if (errnum == ENOENT) return Error::wrap(Error::fromErrno("open", path, ENOENT).text(), ErrNotExist);
  return Error::fromErrno("open", path, errnum);
}

}  // namespace

Result<RegularFile> openRegularFile(const std::string& path) {
  // However deep the walk found it: a path of PATH_MAX bytes or more is opened piece by piece.
  const std::optional<ReachedPath> reached = reachPath(path);
  if (!reached) return openError(path, errno);
  return openRegularFileAt(reached->dirFd(), reached->rest(), path);
}

Result<RegularFile> openRegularFileAt(int dirFd, const std::string& name, const std::string& path) {
  // O_NONBLOCK: opening a FIFO does not wait for a writer, and a file that would block a
  // read (such as /proc/kmsg) fails the read instead. O_NOCTTY: a terminal never becomes ours.
  // Without a descriptor free (EMFILE) it fails at once: in a program of one thread nothing
  // could close one while it waited.
  UniqueFd fd(::openat(dirFd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!fd) return openError(path, errno);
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
