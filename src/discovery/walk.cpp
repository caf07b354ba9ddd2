#include "discovery/walk.h"

#include <sys/stat.h>

#include <cerrno>
#include <deque>

#include "discovery/font_check.h"
#include "discovery/listing.h"
#include "logging/verbose.h"
#include "posix/path.h"
#include "posix/unique_handle.h"
#include "set/set.h"

namespace kestrovan::discovery {

const Error ErrPathNotADirectory("specified path is not a directory");

namespace {

void describeLeftOut(const std::string& path, std::string_view why) {
  if (logging::verbose()) logging::describe("left out " + path + ": " + std::string(why));
}

/// Why `currentDir` could not be opened (`openErrno`), told from its status: an empty listing
/// when there is nothing to list, else the error that ends the walk.
Result<DirListing> unopened(const std::string& currentDir, int openErrno) {
  struct stat status {};
  // Missing, unreachable or dangling: nothing to list, and no reason to stop the walk.
  if (::stat(currentDir.c_str(), &status) != 0) return DirListing{};
  if (!S_ISDIR(status.st_mode)) {
    return Error::wrap(ErrPathNotADirectory.text() + ": " + currentDir, ErrPathNotADirectory);
  }
  // Missing when opened and made again since: as if it had stayed missing.
  if (openErrno == ENOENT) return DirListing{};
  return Error::fromErrno("open", currentDir, openErrno);
}

/// What joinPath(dir, NAME) puts before any NAME a listing gives (one element, never "." or
/// ".."), so that each entry's path costs one concatenation instead of a cleaning.
std::string entryPathPrefix(const std::string& dir) {
  std::string prefix = posix::cleanPath(dir);
  if (prefix == ".") return "";
  if (prefix.back() != '/') prefix += '/';
  return prefix;
}

}  // namespace

Result<DirListing> safelyAccessDir(const std::string& currentDir) {
  // Opened first, its status taken only when that fails: whatever opens as a directory is one.
  const posix::UniqueDir dir(::opendir(currentDir.c_str()));
  if (!dir) return unopened(currentDir, errno);

  Result<std::vector<ListedEntry>> entries = readListing(dir.get(), currentDir);
  if (!entries) return entries.error();
  // One buffer for every entry's path: most need theirs only while they are checked.
  std::string fullPath = entryPathPrefix(currentDir);
  const std::size_t prefixSize = fullPath.size();
  DirListing listing;
  for (const ListedEntry& entry : *entries) {
    fullPath.resize(prefixSize);
    fullPath += entry.name;
    if (S_ISDIR(entry.type)) {
      listing.assetDirs.push_back(fullPath);
      continue;
    }
    if (!S_ISREG(entry.type)) {
      describeLeftOut(fullPath, S_ISLNK(entry.type) ? "a symbolic link, not followed" : "not a regular file");
      continue;
    }
    // Opened relative to the directory already open: its path is not looked up again.
    const std::optional<Inspection> inspection = inspectEntry(::dirfd(dir.get()), entry.name, fullPath);
    if (!inspection) continue;  // removed since the listing, like one removed before its status
    if (inspection->font) {
      listing.filePaths.push_back(fullPath);
    } else if (inspection->unreadable) {
      ++listing.unreadableFiles;
      describeLeftOut(fullPath, "could not be read");
    } else {
      describeLeftOut(fullPath, "not a font");
    }
  }
  return listing;
}

Result<FoundFonts> collectFilePaths(const std::vector<std::string>& assetDirs) {
  std::deque<std::string> worklist(assetDirs.begin(), assetDirs.end());
  set::Set visited = set::NewSet();
  // Each listed directory's kept files, in listing order of the directories.
  std::vector<std::vector<std::string>> keptPerDir;
  FoundFonts found;

  while (!worklist.empty()) {
    std::string currentDir = std::move(worklist.back());
    worklist.pop_back();
    if (visited.Contains(currentDir)) continue;
    // Visited before listing: a directory whose listing fails still counts as seen.
    visited.Add(currentDir);

    Result<DirListing> listing = safelyAccessDir(currentDir);
    if (!listing) return listing.error();
    // Taken from the back, added at the front: the worklist is a queue, so the walk goes
    // level by level and needs no recursion.
    for (auto it = listing->assetDirs.rbegin(); it != listing->assetDirs.rend(); ++it) {
      worklist.push_front(std::move(*it));
    }
    found.unreadableFiles += listing->unreadableFiles;
    if (!listing->filePaths.empty()) keptPerDir.push_back(std::move(listing->filePaths));
  }

  // Each directory's kept files go in front of all kept before, so the last listed comes first.
  for (auto it = keptPerDir.rbegin(); it != keptPerDir.rend(); ++it) {
    for (std::string& path : *it) found.filePaths.push_back(std::move(path));
  }
  return found;
}

}  // namespace kestrovan::discovery
