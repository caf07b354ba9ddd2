#include "posix/write_all.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

namespace kestrovan::posix {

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
      pollfd ready{fd, POLLOUT, 0};
      if (::poll(&ready, 1, -1) >= 0 || errno == EINTR) continue;
    }
    return Error::fromErrno("write", fdName, errno);
  }
  return Status::success();
}

}  // namespace kestrovan::posix
