#pragma once
// Opening a file the walk chose, so that only that regular file is ever read.

#include <sys/types.h>

#include <cstdint>
#include <string>

#include "errors/result.h"
#include "posix/unique_handle.h"

namespace kestrovan::posix {

/// "file does not exist": wrapped by an open's error when nothing has the name (ENOENT), so
/// that a caller can tell a file removed from one that could not be opened.
extern const Error ErrNotExist;

/// Which file an open descriptor is: the same device and inode are the same file, whatever
/// path led to it.
struct FileId {
  dev_t device = 0;
  ino_t inode = 0;
  friend bool operator==(const FileId&, const FileId&) = default;
};

/// A regular file open for reading, its size when it was opened, and which file it is.
struct RegularFile {
  UniqueFd fd;
  std::uint64_t size = 0;
  FileId id;
};

/// Opens `path`, of any length, for reading if it is a regular file and not a symbolic link;
/// fails with "open PATH: reason" otherwise. A link, FIFO, device or socket put in the file's place
/// after the walk is refused before a byte is read, never followed, waited on or read for ever.
/// With no descriptor free it fails at once ("too many open files"): the tool's one thread
/// holds every descriptor that could come free.
Result<RegularFile> openRegularFile(const std::string& path);

/// As openRegularFile, refusing any file but `checked` ("open PATH: not the file that was
/// checked"). O_NOFOLLOW guards only the last part of a path: a directory on the way swapped
/// for a symbolic link since the check would lead elsewhere.
Result<RegularFile> openCheckedFile(const std::string& path, const FileId& checked);

/// As openRegularFile, for the entry `name` of the directory open as `dirFd` (no lookup of the
/// directory's own path again); `path` names the file in errors.
Result<RegularFile> openRegularFileAt(int dirFd, const std::string& name, const std::string& path);

}  // namespace kestrovan::posix
