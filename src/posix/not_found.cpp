#include "posix/not_found.h"

#include <sys/stat.h>

#include <cerrno>

namespace kestrovan::posix {

bool notFound(const std::string& path) {
  struct stat status {};
  return ::stat(path.c_str(), &status) != 0 && errno == ENOENT;
}

}  // namespace kestrovan::posix
