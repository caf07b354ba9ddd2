#pragma once
// A scoped temporary directory for tests, removed with everything in it.

#include <filesystem>
#include <string>
#include <string_view>

namespace kestrovan::testing {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  /// Absolute path of `relative` inside the directory.
  std::string at(std::string_view relative) const { return (path_ / relative).string(); }
  /// Creates the parent directories and writes `content` to `relative`.
  std::string write(std::string_view relative, std::string_view content) const;
  /// Creates `relative` as a directory, parents included.
  std::string mkdir(std::string_view relative) const;

 private:
  std::filesystem::path path_;
};

}  // namespace kestrovan::testing
