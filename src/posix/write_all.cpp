#include "posix/write_all.h"

#include <unistd.h>
#ifdef __APPLE__
#include <sys/select.h>
#else
#include <poll.h>
#endif

#include <cerrno>

namespace kestrovan::posix {
namespace {

// Waits until `fd` takes more bytes; false when the wait itself failed.
#ifdef __APPLE__
// macOS's poll does not wait on character devices (a terminal answers POLLNVAL at once); select does.
bool waitWritable(int fd) {
  fd_set writable;
  FD_ZERO(&writable);
  FD_SET(fd, &writable);
  return ::select(fd + 1, nullptr, &writable, nullptr, nullptr) >= 0 || errno == EINTR;
}
#else
bool waitWritable(int fd) {
  pollfd ready{fd, POLLOUT, 0};
  return ::poll(&ready, 1, -1) >= 0 || errno == EINTR;
}
#endif

}  // namespace

Status writeAll(int fd, std::string_view bytes, std::string_view fdName) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(n));
      continue;
    }
    if (n == 0) return Error(std::string("write ").append(fdName).append(": unexpected EOF"));
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
      // A non-blocking descriptor inherited from the parent: wait until it drains.
      if (waitWritable(fd)) continue;
    }
    return Error::fromErrno("write", fdName, errno);
  }
  return Status::success();
}

}  // namespace kestrovan::posix
