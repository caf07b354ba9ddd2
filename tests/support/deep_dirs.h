#pragma once
// A chain of nested directories whose path is longer than PATH_MAX, made and removed through
// directory descriptors (std::filesystem, like any call given the whole path, cannot reach it).

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace kestrovan::testing {

class DeepDirs {
 public:
  /// Makes `base`/NAME/NAME/... (NAME: 200 times 'd') until the chain alone is longer than
  /// `length` bytes; `base` must exist.
  explicit DeepDirs(const std::string& base, std::size_t length = PATH_MAX + 100) {
    const std::string name(200, 'd');
    int parent = ::open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (parent < 0) throw std::runtime_error("open " + base);
    fds_.push_back(parent);
    while (relative_.size() <= length) {
      if (::mkdirat(parent, name.c_str(), 0755) != 0) throw std::runtime_error("mkdirat");
      parent = ::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      if (parent < 0) throw std::runtime_error("openat");
      fds_.push_back(parent);
      relative_ += (relative_.empty() ? "" : "/") + name;
    }
  }
  ~DeepDirs() {
    // The deepest first, each emptied of what the test left in it.
    for (std::size_t i = fds_.size(); i-- > 1;) {
      removeEntries(fds_[i]);
      ::close(fds_[i]);
      ::unlinkat(fds_[i - 1], std::string(200, 'd').c_str(), AT_REMOVEDIR);
    }
    ::close(fds_.front());
  }
  DeepDirs(const DeepDirs&) = delete;
  DeepDirs& operator=(const DeepDirs&) = delete;

  /// The chain's path relative to `base`.
  const std::string& relative() const { return relative_; }
  /// Makes the empty directory `name` in the deepest directory; its path relative to `base`.
  std::string mkdir(std::string_view name, mode_t mode) const {
    if (::mkdirat(fds_.back(), std::string(name).c_str(), mode) != 0) throw std::runtime_error("mkdirat");
    return relative_ + "/" + std::string(name);
  }
  /// Writes `content` to the file `name` in the deepest directory; its path relative to `base`.
  std::string write(std::string_view name, std::string_view content) const {
    const int fd = ::openat(fds_.back(), std::string(name).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0 || ::write(fd, content.data(), content.size()) != static_cast<ssize_t>(content.size())) {
      throw std::runtime_error("write " + std::string(name));
    }
    ::close(fd);
    return relative_ + "/" + std::string(name);
  }

 private:
  /// Unlinks the files and empty directories of the directory open as `dirFd`.
  static void removeEntries(int dirFd) {
    const int copy = ::dup(dirFd);
    DIR* dir = copy < 0 ? nullptr : ::fdopendir(copy);
    if (dir == nullptr) return;
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(dir)) {
      const std::string_view name = entry->d_name;
      if (name != "." && name != "..") names.emplace_back(name);
    }
    ::closedir(dir);
    for (const std::string& name : names) {
      if (::unlinkat(dirFd, name.c_str(), 0) != 0) ::unlinkat(dirFd, name.c_str(), AT_REMOVEDIR);
    }
  }

  std::string relative_;
  std::vector<int> fds_;  ///< base first, then each directory of the chain
};

}  // namespace kestrovan::testing
