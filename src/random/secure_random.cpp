#include "random/secure_random.h"

#include <sys/random.h>

#include <algorithm>
#include <cerrno>
#include <limits>

namespace kestrovan::random {
namespace {

#ifdef __APPLE__
// macOS has no getrandom; getentropy gives at most 256 bytes a call, all or nothing.
constexpr const char* kSourceName = "getentropy";
constexpr std::size_t kMostPerCall = 256;

ssize_t readKernelRandom(unsigned char* out, std::size_t size) {
  const std::size_t count = std::min(size, kMostPerCall);
  return ::getentropy(out, count) == 0 ? static_cast<ssize_t>(count) : -1;
}
#else
constexpr const char* kSourceName = "getrandom";

ssize_t readKernelRandom(unsigned char* out, std::size_t size) { return ::getrandom(out, size, 0); }
#endif

}  // namespace

Status fill(std::span<unsigned char> out) {
  std::size_t filled = 0;
  while (filled < out.size()) {
    const ssize_t n = readKernelRandom(out.data() + filled, out.size() - filled);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Error(std::string(kSourceName) + ": " + Error::errnoText(errno));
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
