#pragma once
// One directory's whole listing, each entry with its type, taking as few system calls as the
// file system allows.

#include <dirent.h>
#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

#include "errors/result.h"

namespace kestrovan::discovery {

/// One entry of a listing.
struct ListedEntry {
  std::string name;
  mode_t type;  ///< the S_IFMT bits: S_IFREG, S_IFDIR, S_IFLNK, ...
};

/// Every entry of `dir` (whose path is `dirPath`) but "." and "..", in the file system's order,
/// each with its type as the listing gives it, or from its own status (symbolic links not
/// followed) where the file system does not say. The first entry's status is always taken:
/// a directory that can be read but not searched fails there, before any entry is used.
/// An entry removed since it was listed is left out. Failures read "readdir DIR: reason" and
/// "lstat PATH: reason".
Result<std::vector<ListedEntry>> readListing(DIR* dir, const std::string& dirPath);

/// The type of the entry `name` of the directory open as `dirFd` from its own status, symbolic
/// links not followed; nothing when it has been removed. `path` names it in errors
/// ("lstat PATH: reason").
Result<std::optional<mode_t>> typeFromStatus(int dirFd, const std::string& name, const std::string& path);

}  // namespace kestrovan::discovery
