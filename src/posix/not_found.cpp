/*
 * Tells a missing path from other failures by the errno of whichever step failed.
 */
#include "posix/not_found.h"

#include <sys/stat.h>

#include <cerrno>
#include <optional>

#include "posix/reach_path.h"

namespace kestrovan::posix {

bool notFound(const std::string& path) {
  struct stat status {};
  const std::optional<ReachedPath> reached = reachPath(path);
  // Flag 0 follows links, so a dangling one counts as missing.
  if (reached && ::fstatat(reached->dirFd(), reached->rest().c_str(), &status, 0) == 0) return false;
  return errno == ENOENT;
}

}  // namespace kestrovan::posix
