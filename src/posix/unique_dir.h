#pragma once
// Move-only owner of an open directory stream.

#include <dirent.h>

#include <utility>

namespace kestrovan::cmd {

/// Owns a DIR*; nullptr means none. Errors from closedir are ignored.
class UniqueDir {
 public:
  explicit UniqueDir(DIR* dir = nullptr) : dir_(dir) {}
  ~UniqueDir() {
    if (dir_ != nullptr) ::closedir(dir_);
  }
  UniqueDir(UniqueDir&& other) noexcept : dir_(std::exchange(other.dir_, nullptr)) {}
  UniqueDir& operator=(UniqueDir&& other) noexcept {
    std::swap(dir_, other.dir_);
    return *this;
  }
  UniqueDir(const UniqueDir&) = delete;
  UniqueDir& operator=(const UniqueDir&) = delete;

  DIR* get() const { return dir_; }
  explicit operator bool() const { return dir_ != nullptr; }

 private:
  DIR* dir_;
};

}  // namespace kestrovan::cmd
