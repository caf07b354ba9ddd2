#include "posix/write_all.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>
#ifdef __APPLE__
#include <sys/select.h>
#else
#include <poll.h>
#endif

#include <algorithm>
#include <cerrno>

#include "posix/stop_signals.h"

namespace kestrovan::posix {

const Error ErrStopForced("stopped at once by another stop signal");

namespace {

enum class Room { kSome, kNone, kStopForced };

// Whether `fd` takes more bytes, waiting up to `timeoutMs` (-1: for ever) or until the stop is
// forced; room comes first, so that a forced stop still writes what fits at once.
#ifdef __APPLE__
// macOS's poll does not wait on character devices (a terminal answers POLLNVAL at once); select does.
Room roomIn(int fd, int timeoutMs) {
  const int forced = forcedStopDescriptor();
  fd_set writable;
  fd_set readable;
  FD_ZERO(&writable);
  FD_ZERO(&readable);
  FD_SET(fd, &writable);
  if (forced >= 0) FD_SET(forced, &readable);
  timeval limit{.tv_sec = timeoutMs / 1000, .tv_usec = (timeoutMs % 1000) * 1000};
  const int ready = ::select(std::max(fd, forced) + 1, &readable, &writable, nullptr, timeoutMs < 0 ? nullptr : &limit);
  // A failed wait is left to the write to report.
  if (ready < 0 && errno != EINTR) return Room::kSome;
  if (ready > 0 && FD_ISSET(fd, &writable)) return Room::kSome;
  return forcedStop() ? Room::kStopForced : Room::kNone;
}
#else
Room roomIn(int fd, int timeoutMs) {
  pollfd ready[2] = {{.fd = fd, .events = POLLOUT, .revents = 0},
                     {.fd = forcedStopDescriptor(), .events = POLLIN, .revents = 0}};
  const int polled = ::poll(ready, 2, timeoutMs);
  // A failed wait is left to the write to report, and so are POLLERR and POLLNVAL.
  if (polled < 0 && errno != EINTR) return Room::kSome;
  if (polled > 0 && ready[0].revents != 0) return Room::kSome;
  return forcedStop() ? Room::kStopForced : Room::kNone;
}
#endif

// A regular file or a disk takes every byte without waiting for a reader; anything else (a
// pipe, a socket, a terminal) may not. A descriptor that is not open, or not for writing, is left
// to the write, which fails at once and says why.
bool mayBlock(int fd) {
  struct stat status {};
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags == -1 || (flags & O_ACCMODE) == O_RDONLY || ::fstat(fd, &status) != 0) return false;
  return !S_ISREG(status.st_mode) && !S_ISBLK(status.st_mode);
}

}  // namespace

Result<std::size_t> writeNow(int fd, std::string_view bytes, std::string_view fdName) {
  const bool polled = mayBlock(fd);
  std::size_t written = 0;
  while (written < bytes.size()) {
    std::size_t piece = bytes.size() - written;
    if (polled) {
      if (roomIn(fd, 0) != Room::kSome) break;
      if (piece > PIPE_BUF) {
        // Cut after a line where one ends: what else writes to the same pipe (standard error sent
        // to standard output) then never lands inside a line of ours.
        const std::size_t lineEnd = bytes.substr(written, PIPE_BUF).rfind('\n');
        piece = lineEnd == std::string_view::npos ? PIPE_BUF : lineEnd + 1;
      }
    }
    const ssize_t n = ::write(fd, bytes.data() + written, piece);
    if (n > 0) {
      written += static_cast<std::size_t>(n);
      continue;
    }
    if (n == 0) return Error(std::string("write ").append(fdName).append(": unexpected EOF"));
    if (errno == EINTR) continue;
    // A descriptor another program made non-blocking: full for now.
    if (errno == EAGAIN || errno == EWOULDBLOCK) break;
    return Error::fromErrno("write", fdName, errno);
  }
  return written;
}

Status writeAll(int fd, std::string_view bytes, std::string_view fdName) {
  for (;;) {
    const Result<std::size_t> written = writeNow(fd, bytes, fdName);
    if (!written) return written.error();
    bytes.remove_prefix(*written);
    if (bytes.empty()) return Status::success();
    if (roomIn(fd, -1) == Room::kStopForced) return ErrStopForced;
  }
}

}  // namespace kestrovan::posix
