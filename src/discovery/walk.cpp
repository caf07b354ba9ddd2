#include "discovery/walk.h"

#include <sys/stat.h>

#include <cerrno>
#include <deque>

#include "discovery/font_check.h"
#include "logging/verbose.h"
#include "posix/path.h"
#include "posix/unique_handle.h"
#include "set/set.h"

namespace kestrovan::discovery {

const Error ErrPathNotADirectory("specified path is not a directory");

namespace {

struct Entry {
  std::string name;
  mode_t mode;
};

/// Every entry of `dir` but "." and "..", in the file system's order.
Result<std::vector<std::string>> readNames(DIR* dir, const std::string& currentDir) {
  std::vector<std::string> names;
  for (;;) {
    errno = 0;
    const dirent* entry = ::readdir(dir);
    if (entry == nullptr) {
      if (errno != 0) return Error::fromErrno("readdir", currentDir, errno);
      return names;
    }
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
  }
}

/// The whole listing of `dir`, each entry with its own status (symbolic links not followed).
/// An entry removed since it was listed is left out.
Result<std::vector<Entry>> readListing(DIR* dir, const std::string& currentDir) {
  Result<std::vector<std::string>> names = readNames(dir, currentDir);
  if (!names) return names.error();
  std::vector<Entry> entries;
  entries.reserve(names->size());
  for (std::string& name : *names) {
    std::string path = currentDir;
    path.append("/").append(name);
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0) {
      if (errno == ENOENT) continue;
      return Error::fromErrno("lstat", path, errno);
    }
    entries.push_back({std::move(name), status.st_mode});
  }
  return entries;
}

void describeLeftOut(const std::string& path, std::string_view why) {
  if (logging::verbose()) logging::describe("left out " + path + ": " + std::string(why));
}

}  // namespace

Result<DirListing> safelyAccessDir(const std::string& currentDir) {
  struct stat status {};
  // Missing, unreachable or dangling: nothing to list, and no reason to stop the walk.
  if (::stat(currentDir.c_str(), &status) != 0) return DirListing{};
  if (!S_ISDIR(status.st_mode)) {
    return Error::wrap(ErrPathNotADirectory.text() + ": " + currentDir, ErrPathNotADirectory);
  }
  const posix::UniqueDir dir(::opendir(currentDir.c_str()));
  // Removed since its status was taken: as if it had been missing already.
  if (!dir && errno == ENOENT) return DirListing{};
  if (!dir) return Error::fromErrno("open", currentDir, errno);

  Result<std::vector<Entry>> entries = readListing(dir.get(), currentDir);
  if (!entries) return entries.error();
  DirListing listing;
  for (const Entry& entry : *entries) {
    std::string fullPath = posix::joinPath(currentDir, entry.name);
    if (S_ISDIR(entry.mode)) {
      listing.assetDirs.push_back(std::move(fullPath));
    } else if (!S_ISREG(entry.mode)) {
      describeLeftOut(fullPath, S_ISLNK(entry.mode) ? "a symbolic link, not followed" : "not a regular file");
    } else if (const Inspection inspection = inspectFont(fullPath); inspection.font) {
      listing.filePaths.push_back(std::move(fullPath));
    } else if (inspection.unreadable) {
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
