#include "posix/reach_path.h"

#include <fcntl.h>

#include <cerrno>
#include <climits>
#include <utility>

namespace kestrovan::posix {

namespace {

// A directory on the way is only looked up in, as a lookup of the whole path would: it needs
// search permission, not read permission.
#if defined(O_PATH)
constexpr int kLookUpOnly = O_PATH;
#elif defined(O_SEARCH)
constexpr int kLookUpOnly = O_SEARCH;
#else
constexpr int kLookUpOnly = O_RDONLY;
#endif

}  // namespace

int ReachedPath::dirFd() const { return dir_ ? dir_.get() : AT_FDCWD; }

std::optional<ReachedPath> reachPath(const std::string& path) {
  ReachedPath reached;
  reached.rest_ = path;
  while (reached.rest_.size() >= PATH_MAX) {
    // The last separator that leaves a piece short enough; no element is longer than NAME_MAX,
    // so one is found unless the path holds a name no directory can list.
    const std::size_t cut = reached.rest_.rfind('/', PATH_MAX - 1);
    if (cut == std::string::npos) {
      errno = ENAMETOOLONG;
      return std::nullopt;
    }
    const std::string piece = cut == 0 ? "/" : reached.rest_.substr(0, cut);
    // Links on the way are followed, as in a lookup of the whole path.
    UniqueFd next(::openat(reached.dirFd(), piece.c_str(), kLookUpOnly | O_DIRECTORY | O_CLOEXEC));
    if (!next) return std::nullopt;
    reached.dir_ = std::move(next);
    const std::size_t restStart = reached.rest_.find_first_not_of('/', cut);
    // A path ending in separators names the directory itself.
    reached.rest_ = restStart == std::string::npos ? "." : reached.rest_.substr(restStart);
  }
  return reached;
}

}  // namespace kestrovan::posix
