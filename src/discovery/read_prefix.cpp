/*
 * Loops over read(2), since one call may return fewer bytes than asked or be interrupted by a
 * signal.
 */
#include "discovery/read_prefix.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace kestrovan::discovery {

Result<std::size_t> readPrefix(int fd, std::string_view path, std::span<char> buffer, std::uint64_t size) {
  // A stopping point, not a cap: each read asks for all the free space, so a file that has grown
  // can yield more than `wanted`.
  const std::size_t wanted = size == kSizeUnknown ? buffer.size() : std::min<std::uint64_t>(size, buffer.size());
  std::size_t filled = 0;
  while (filled < buffer.size()) {
    const ssize_t n = ::read(fd, buffer.data() + filled, buffer.size() - filled);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      return Error::fromErrno("read", path, errno);
    }
    filled += static_cast<std::size_t>(n);
    if (filled >= wanted) break;
  }
  return filled;
}

}  // namespace kestrovan::discovery
