#include "discovery/listing.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <string_view>
#include <vector>

namespace kestrovan::discovery {

namespace {

/// The type of an entry whose listing does not say (DT_UNKNOWN).
constexpr mode_t kTypeUnknown = DTTOIF(DT_UNKNOWN);

/// Every entry of `dir` but "." and "..", with the type the listing gives (DT_UNKNOWN: none).
Result<std::vector<ListedEntry>> readEntries(DIR* dir, const std::string& dirPath) {
  std::vector<ListedEntry> entries;
  for (;;) {
    errno = 0;
    const dirent* entry = ::readdir(dir);
    if (entry == nullptr) {
      if (errno != 0) return Error::fromErrno("readdir", dirPath, errno);
      return entries;
    }
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") entries.push_back({std::string(name), static_cast<mode_t>(DTTOIF(entry->d_type))});
  }
}

}  // namespace

Result<std::optional<mode_t>> typeFromStatus(int dirFd, const std::string& name, const std::string& path) {
  struct stat status {};
  if (::fstatat(dirFd, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno == ENOENT) return std::optional<mode_t>();
    return Error::fromErrno("lstat", path, errno);
  }
  return std::optional<mode_t>(status.st_mode & S_IFMT);
}

Result<std::vector<ListedEntry>> readListing(DIR* dir, const std::string& dirPath) {
  Result<std::vector<ListedEntry>> entries = readEntries(dir, dirPath);
  if (!entries) return entries;
  for (ListedEntry& entry : *entries) {
    // The first entry's status is taken anyway: it fails in a directory that cannot be searched.
    if (entry.type != kTypeUnknown && &entry != &entries->front()) continue;
    const Result<std::optional<mode_t>> type = typeFromStatus(::dirfd(dir), entry.name, dirPath + "/" + entry.name);
    if (!type) return type.error();
    entry.type = type->value_or(kTypeUnknown);  // unknown from here on: removed since it was listed
  }
  std::erase_if(*entries, [](const ListedEntry& entry) { return entry.type == kTypeUnknown; });
  return entries;
}

}  // namespace kestrovan::discovery
