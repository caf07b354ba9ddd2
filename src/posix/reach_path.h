#pragma once
// Paths of any length: the kernel refuses a path of PATH_MAX bytes or more (ENAMETOOLONG), but
// not the same path taken a piece at a time through directories held open.

#include <optional>
#include <string>

#include "posix/unique_handle.h"

namespace kestrovan::posix {

/// A path as a directory and what is left of the path below it, short enough for the *at calls.
class ReachedPath {
 public:
  /// The directory rest() is relative to: the working directory (AT_FDCWD) or one held open.
  int dirFd() const;
  /// What is left of the path: shorter than PATH_MAX.
  const std::string& rest() const { return rest_; }

 private:
  friend std::optional<ReachedPath> reachPath(const std::string& path);
  UniqueFd dir_;
  std::string rest_;
};

/// `path` reached a piece of less than PATH_MAX bytes at a time, each piece a directory opened
/// relative to the one before; a shorter path is left whole, relative to the working directory,
/// and costs nothing. Nothing, with errno set as a lookup of the whole path would set it, when
/// a directory on the way cannot be opened.
std::optional<ReachedPath> reachPath(const std::string& path);

}  // namespace kestrovan::posix
