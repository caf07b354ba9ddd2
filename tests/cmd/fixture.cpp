/*
 * Builds font samples and gives tests control over process-wide state: the working directory and
 * file descriptor 1. Both guards change that state in the constructor and put it back in the
 * destructor, so their lifetimes should nest rather than overlap. The last helper strips the times
 * from captured JSON lines so that they can be compared exactly.
 */
#include "fixture.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <regex>
#include <stdexcept>

namespace kestrovan::cmd::testing {

namespace {
std::string padded(std::string head) {
  head.resize(96, '\x11');
  return head;
}
}  // namespace

// The explicit length keeps the embedded zero bytes; read as a plain C string this head would be
// empty.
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
  if (::chdir(previous_.c_str()) != 0) std::perror("chdir back");
}

StdoutCapture::StdoutCapture() {
  std::fflush(stdout);
  char path[] = "/tmp/kestrovan-stdout-XXXXXX";
  file_ = ::mkstemp(path);
  if (file_ < 0) throw std::runtime_error("mkstemp failed");
  ::unlink(path);
  saved_ = ::dup(1);
  ::dup2(file_, 1);
}

StdoutCapture::~StdoutCapture() { take(); }

std::string StdoutCapture::take() {
  if (saved_ < 0) return {};
  // Text still in the stdio buffer must reach the file before descriptor 1 is switched back.
  std::fflush(stdout);
  ::dup2(saved_, 1);
  ::close(saved_);
  saved_ = -1;
  std::string out;
  char buf[4096];
  ssize_t n;
  // pread takes its own offset, as the writes left the file position at the end: 5000 bytes come
  // as 4096 from 0, 904 from 4096, and then 0 ends the loop.
  while ((n = ::pread(file_, buf, sizeof buf, static_cast<off_t>(out.size()))) > 0) {
    out.append(buf, static_cast<std::size_t>(n));
  }
  ::close(file_);
  file_ = -1;
  return out;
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

std::string withoutTime(const std::string& lines) {
  static const std::regex time(R"re("time":"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(Z|[+-]\d\d:\d\d)",)re");
  const std::string stripped = std::regex_replace(lines, time, "");
  EXPECT_EQ(stripped.find("\"time\""), std::string::npos) << "malformed time in: " << lines;
  return stripped;
}

}  // namespace kestrovan::cmd::testing
