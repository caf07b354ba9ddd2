/*
 * Makes a fresh directory under the system's temporary path, fills it on request and removes the
 * whole tree on destruction. The path mkdtemp settles on is the base for everything written later.
 */
#include "temp_dir.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <vector>

namespace kestrovan::testing {

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "kestrovan-test-XXXXXX").string();
  // mkdtemp overwrites the X characters in place, so it needs a writable, NUL-terminated buffer.
  std::vector<char> buf(pattern.begin(), pattern.end());
  buf.push_back('\0');
  if (mkdtemp(buf.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = buf.data();
  // Tests that drop privileges must still reach their fixtures.
  chmod(path_.c_str(), 0755);
}

TempDir::~TempDir() {
  std::error_code ec;
  // Restore permissions a test may have taken away, so removal cannot fail.
  for (auto it = std::filesystem::recursive_directory_iterator(path_, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    // chmod follows links, so changing a link could alter a file outside the tree.
    if (!it->is_symlink()) chmod(it->path().c_str(), 0755);
  }
  chmod(path_.c_str(), 0755);
  // The error_code overload keeps a filesystem error from being thrown out of the destructor.
  std::filesystem::remove_all(path_, ec);
}

std::string TempDir::write(std::string_view relative, std::string_view content) const {
  auto file = path_ / relative;
  std::filesystem::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary).write(content.data(), static_cast<std::streamsize>(content.size()));
  return file.string();
}

std::string TempDir::mkdir(std::string_view relative) const {
  auto dir = path_ / relative;
  std::filesystem::create_directories(dir);
  return dir.string();
}

}  // namespace kestrovan::testing
