#include "random/secure_random.h"

#include <sys/random.h>

#include <cerrno>
#include <limits>

namespace kestrovan::random {

Status fill(std::span<unsigned char> out) {
  std::size_t filled = 0;
  while (filled < out.size()) {
    ssize_t n = getrandom(out.data() + filled, out.size() - filled, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Error("getrandom: " + Error::errnoText(errno));
    }
    filled += static_cast<std::size_t>(n);
  }
  return Status::success();
}

Result<std::uint64_t> uniformBelow(std::uint64_t bound) {
  // Draws at or above the largest multiple of `bound` are rejected, so every residue is equally likely.
  const std::uint64_t limit =
      std::numeric_limits<std::uint64_t>::max() - std::numeric_limits<std::uint64_t>::max() % bound;
  for (;;) {
    std::uint64_t draw = 0;
    if (Status failed = fill(std::span(reinterpret_cast<unsigned char*>(&draw), sizeof draw)); !failed.ok())
      return failed.error();
    if (draw < limit) return draw % bound;
  }
}

}  // namespace kestrovan::random
