#include "posix/not_found.h"

#include <sys/stat.h>

#include <cerrno>

#include "posix/reach_path.h"

namespace kestrovan::posix {

bool notFound(const std::string& path) {
  struct stat status {};
  return statPath(path, status) != 0 && errno == ENOENT;
}

}  // namespace kestrovan::posix
