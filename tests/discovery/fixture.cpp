/*
 * Supplies the font check tests with sample contents, a guard that changes the working directory
 * until it is destroyed, and the names in a directory in readdir order.
 */
#include "fixture.h"

#include <dirent.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <stdexcept>

namespace kestrovan::discovery::testing {

namespace {
std::string padded(std::string head) {
  // An 8-byte head is followed by 88 bytes of 0x11; a head longer than 96 would be cut.
  head.resize(96, '\x11');
  return head;
}
}  // namespace

std::string trueTypeBytes() { return padded(std::string("\0\x01\0\0\0\x0c\0\x80", 8)); }
std::string openTypeBytes() { return padded(std::string("OTTO\0\x0b\0\x80", 8)); }
std::string woffBytes() { return padded("wOFF\0\x01\0\0"); }
std::string woff2Bytes() { return padded("wOF2\0\x01\0\0"); }

CurrentDirGuard::CurrentDirGuard(const std::string& dir) {
  char buf[PATH_MAX];
  if (::getcwd(buf, sizeof buf) == nullptr) throw std::runtime_error("getcwd failed");
  previous_ = buf;
  if (::chdir(dir.c_str()) != 0) throw std::runtime_error("chdir failed: " + dir);
}

CurrentDirGuard::~CurrentDirGuard() {
  // An exception must not leave a destructor, so a failed return is only printed.
  if (::chdir(previous_.c_str()) != 0) std::perror("chdir back");
}

std::vector<std::string> listingOrder(const std::string& dir) {
  std::vector<std::string> names;
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) throw std::runtime_error("opendir failed: " + dir);
  while (const dirent* e = ::readdir(d)) {
    std::string name = e->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  ::closedir(d);
  return names;
}

}  // namespace kestrovan::discovery::testing
