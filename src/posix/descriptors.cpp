#include "posix/descriptors.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <climits>
#include <string_view>

#include "posix/unique_handle.h"

namespace kestrovan::posix {
namespace {

std::uint64_t softLimit() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return UINT64_MAX;
  return limit.rlim_cur;
}

// The open descriptors numbered below `limit`, the only ones that take a slot the process could
// open (one inherited above a lowered limit does not): counted in the kernel's list of them;
// without one, by asking each number below the limit.
std::uint64_t openDescriptorsBelow(std::uint64_t limit) {
  std::uint64_t count = 0;
  if (const UniqueDir dir(::opendir("/proc/self/fd")); dir) {
    const int own = ::dirfd(dir.get());
    while (const dirent* entry = ::readdir(dir.get())) {
      const std::string_view name(entry->d_name);
      std::uint64_t fd = 0;
      const auto [end, failure] = std::from_chars(name.data(), name.data() + name.size(), fd);
      if (failure != std::errc{} || end != name.data() + name.size()) continue;  // "." and ".."
      if (fd < limit && fd != static_cast<std::uint64_t>(own)) ++count;
    }
    return count;
  }
  const int highest = static_cast<int>(std::min<std::uint64_t>(limit, 65536));
  for (int fd = 0; fd < highest; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1) ++count;
  }
  return count;
}

}  // namespace

void raiseDescriptorLimit() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return;
  rlim_t wanted = limit.rlim_max;
#ifdef __APPLE__
  wanted = std::min<rlim_t>(wanted, OPEN_MAX);
#endif
  if (wanted <= limit.rlim_cur) return;
  limit.rlim_cur = wanted;
  (void)::setrlimit(RLIMIT_NOFILE, &limit);  // a refusal leaves the limit as it was: nothing to do
}

std::uint64_t freeDescriptors() {
  const std::uint64_t limit = softLimit();
  const std::uint64_t open = openDescriptorsBelow(limit);
  return limit > open ? limit - open : 0;
}

bool outOfDescriptors(int errnum) { return errnum == EMFILE || errnum == ENFILE; }

}  // namespace kestrovan::posix
