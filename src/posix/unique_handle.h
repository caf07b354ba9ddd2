#pragma once
// Move-only owners of file descriptors and directory streams: closed exactly once, on every path.

#include <dirent.h>
#include <unistd.h>

#include <utility>

namespace kestrovan::posix {

/// Owns one handle described by `Traits` (its type, the value meaning none, how to close it).
/// Errors from closing are ignored.
template <typename Traits>
class UniqueHandle {
 public:
  using Handle = typename Traits::Handle;

  explicit UniqueHandle(Handle handle = Traits::kNone) : handle_(handle) {}
  ~UniqueHandle() {
    if (*this) Traits::close(handle_);
  }
  UniqueHandle(UniqueHandle&& other) noexcept : handle_(std::exchange(other.handle_, Traits::kNone)) {}
  // The handle held until now is closed at once, not handed to `other`.
  UniqueHandle& operator=(UniqueHandle&& other) noexcept {
    if (this != &other) {
      if (*this) Traits::close(handle_);
      handle_ = std::exchange(other.handle_, Traits::kNone);
    }
    return *this;
  }
  UniqueHandle(const UniqueHandle&) = delete;
  UniqueHandle& operator=(const UniqueHandle&) = delete;

  Handle get() const { return handle_; }
  explicit operator bool() const { return Traits::isValid(handle_); }
  /// Hands the handle to a new owner (fdopendir takes a descriptor over) and holds none.
  [[nodiscard]] Handle release() { return std::exchange(handle_, Traits::kNone); }

 private:
  Handle handle_;
};

struct FdTraits {
  using Handle = int;
  static constexpr int kNone = -1;
  static bool isValid(int fd) { return fd >= 0; }
  static void close(int fd) { ::close(fd); }
};

struct DirTraits {
  using Handle = DIR*;
  static constexpr DIR* kNone = nullptr;
  static bool isValid(DIR* dir) { return dir != nullptr; }
  static void close(DIR* dir) { ::closedir(dir); }
};

/// A file descriptor; -1 means none.
using UniqueFd = UniqueHandle<FdTraits>;
/// A DIR*; nullptr means none.
using UniqueDir = UniqueHandle<DirTraits>;

}  // namespace kestrovan::posix
