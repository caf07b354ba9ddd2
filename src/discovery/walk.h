#pragma once
// The directory walk: turns directory arguments into the ordered list of font files to upload.

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "errors/result.h"
#include "posix/open_regular.h"

namespace kestrovan::discovery {

/// "specified path is not a directory": a path given or found exists but is no directory.
extern const Error ErrPathNotADirectory;

/// What listing one directory found, each list in listing order.
struct DirListing {
  std::vector<std::string> assetDirs;      ///< joined paths of the subdirectories
  std::vector<posix::FileId> assetDirIds;  ///< which directory each of assetDirs was, by index
  std::vector<std::string> filePaths;      ///< joined paths of the regular files that are fonts
  std::vector<posix::FileId> fileIds;      ///< which file each of filePaths was when checked
  std::size_t unreadableFiles = 0;         ///< regular files that could not be opened or read (logged)
  bool stopped = false;                    ///< a stop signal came before every entry was looked at
};

/// What a whole walk found.
struct FoundFonts {
  std::vector<std::string> filePaths;  ///< in upload order
  std::vector<posix::FileId> fileIds;  ///< which file each of filePaths was when checked, by index
  std::size_t unreadableFiles = 0;     ///< regular files that could not be opened or read (logged)
  bool stopped = false;                ///< a stop signal cut the walk short: the lists hold what it found until then
};

/// Lists `currentDir`, a path of any length, once. A missing, unreachable or dangling path gives
/// an empty listing; a non-directory gives the wrapped ErrPathNotADirectory; open, readdir and
/// lstat failures end the listing with "OP PATH: reason", and so does a path whose status cannot
/// be taken for another reason. With `listedAs`, the directory a listing
/// found there: anything else in its place since (a symbolic link to another tree, say) gives
/// an empty listing. Once a stop signal has come, the listing ends before the next entry
/// (`stopped`).
Result<DirListing> safelyAccessDir(const std::string& currentDir,
                                   const std::optional<posix::FileId>& listedAs = std::nullopt);

/// The font files under `assetDirs`, in upload order: deepest level first, breadth first,
/// each distinct path string listed once. The first failed listing ends the walk, and a stop
/// signal ends it before the next entry (`stopped`): Ctrl-C need not wait for a long walk.
Result<FoundFonts> collectFilePaths(const std::vector<std::string>& assetDirs);

}  // namespace kestrovan::discovery
