#include "discovery/walk.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <deque>
#include <optional>
#include <utility>

#include "discovery/font_check.h"
#include "discovery/listing.h"
#include "logging/verbose.h"
#include "posix/path.h"
#include "posix/reach_path.h"
#include "posix/stop_signals.h"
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
  const std::optional<posix::ReachedPath> reached = posix::reachPath(currentDir);
  if (!reached || ::fstatat(reached->dirFd(), reached->rest().c_str(), &status, 0) != 0) {
    // Missing, unreachable or dangling: nothing to list, and no reason to stop the walk.
    if (errno == ENOENT || errno == ENOTDIR || errno == EACCES || errno == ELOOP) return DirListing{};
    // Anything else (a name too long, an I/O error) is a directory that cannot be opened.
    return Error::fromErrno("open", currentDir, errno);
  }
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

/// Opens the subdirectory `path` only if it is still the directory its parent's listing found
/// (`listedAs`): a directory on its path swapped for a symbolic link since would lead the walk
/// out of the tree. Nothing (errno 0) when something else stands there now.
posix::UniqueDir openListedDir(const std::string& path, const posix::FileId& listedAs) {
  const std::optional<posix::ReachedPath> reached = posix::reachPath(path);
  if (!reached) return posix::UniqueDir(nullptr);
  posix::UniqueFd fd(
      ::openat(reached->dirFd(), reached->rest().c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  struct stat status {};
  if (fd && ::fstat(fd.get(), &status) == 0 && posix::FileId{status.st_dev, status.st_ino} == listedAs) {
    posix::UniqueDir dir(::fdopendir(fd.get()));
    if (dir) (void)fd.release();  // the listing owns it now
    return dir;
  }
  if (!fd && errno != ELOOP && errno != ENOTDIR) return posix::UniqueDir(nullptr);
  describeLeftOut(path, "replaced since it was listed");
  errno = 0;
  return posix::UniqueDir(nullptr);
}

/// Opens the directory `path`, of any length, as opendir would.
posix::UniqueDir openDir(const std::string& path) {
  const std::optional<posix::ReachedPath> reached = posix::reachPath(path);
  if (!reached) return posix::UniqueDir(nullptr);
  posix::UniqueFd fd(
      ::openat(reached->dirFd(), reached->rest().c_str(), O_RDONLY | O_NONBLOCK | O_DIRECTORY | O_CLOEXEC));
  if (!fd) return posix::UniqueDir(nullptr);
  posix::UniqueDir dir(::fdopendir(fd.get()));
  if (dir) (void)fd.release();  // the listing owns it now
  return dir;
}

/// Which directory the entry `name` of the directory open as `dirFd` is; nothing when it is
/// no directory (any more).
std::optional<posix::FileId> listedDirId(int dirFd, const std::string& name) {
  struct stat status {};
  if (::fstatat(dirFd, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(status.st_mode)) {
    return std::nullopt;
  }
  return posix::FileId{status.st_dev, status.st_ino};
}

}  // namespace

Result<DirListing> safelyAccessDir(const std::string& currentDir, const std::optional<posix::FileId>& listedAs) {
  // Opened first, its status taken only when that fails: whatever opens as a directory is one.
  const posix::UniqueDir dir(listedAs ? openListedDir(currentDir, *listedAs) : openDir(currentDir));
  if (!dir && listedAs && errno == 0) return DirListing{};
  if (!dir) return unopened(currentDir, errno);

  Result<std::vector<ListedEntry>> entries = readListing(dir.get(), currentDir);
  if (!entries) return entries.error();
  // One buffer for every entry's path: most need theirs only while they are checked.
  std::string fullPath = entryPathPrefix(currentDir);
  const std::size_t prefixSize = fullPath.size();
  DirListing listing;
  for (const ListedEntry& entry : *entries) {
    if (posix::stopSignal()) {
      listing.stopped = true;
      break;
    }
    fullPath.resize(prefixSize);
    fullPath += entry.name;
    if (S_ISDIR(entry.type)) {
      // Gone or replaced since the listing: as if it had never been listed.
      if (const std::optional<posix::FileId> id = listedDirId(::dirfd(dir.get()), entry.name)) {
        listing.assetDirs.push_back(fullPath);
        listing.assetDirIds.push_back(*id);
      }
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
      listing.fileIds.push_back(inspection->font->id);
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
  // The arguments are opened as typed; a directory found by the walk only if it is still the
  // one its parent's listing found.
  std::deque<std::pair<std::string, std::optional<posix::FileId>>> worklist;
  for (const std::string& dir : assetDirs) worklist.emplace_back(dir, std::nullopt);
  set::Set visited = set::NewSet();
  // Each listed directory's kept files, in listing order of the directories.
  std::vector<std::pair<std::vector<std::string>, std::vector<posix::FileId>>> keptPerDir;
  FoundFonts found;

  while (!worklist.empty()) {
    auto [currentDir, listedAs] = std::move(worklist.back());
    worklist.pop_back();
    if (visited.Contains(currentDir)) continue;
    // Visited before listing: a directory whose listing fails still counts as seen.
    visited.Add(currentDir);

    Result<DirListing> listing = safelyAccessDir(currentDir, listedAs);
    if (!listing) return listing.error();
    // Taken from the back, added at the front: the worklist is a queue, so the walk goes
    // level by level and needs no recursion.
    for (std::size_t i = listing->assetDirs.size(); i-- > 0;) {
      worklist.emplace_front(std::move(listing->assetDirs[i]), listing->assetDirIds[i]);
    }
    found.unreadableFiles += listing->unreadableFiles;
    if (!listing->filePaths.empty())
      keptPerDir.emplace_back(std::move(listing->filePaths), std::move(listing->fileIds));
    if (listing->stopped) {
      found.stopped = true;
      break;
    }
  }

  // Each directory's kept files go in front of all kept before, so the last listed comes first.
  for (auto it = keptPerDir.rbegin(); it != keptPerDir.rend(); ++it) {
    for (std::string& path : it->first) found.filePaths.push_back(std::move(path));
    found.fileIds.insert(found.fileIds.end(), it->second.begin(), it->second.end());
  }
  return found;
}

}  // namespace kestrovan::discovery
