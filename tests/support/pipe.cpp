/*
 * Owns the two ends of a pipe and marks each closed end with -1, so closing again does nothing.
 */
#include "pipe.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace kestrovan::testing {
namespace {

void closeEnd(int& fd) {
  if (fd >= 0) close(fd);
  // The kernel may reuse the number at once, and a second close would then hit someone else's
  // descriptor.
  fd = -1;
}

}  // namespace

Pipe::Pipe() {
  if (pipe2(fds_, O_CLOEXEC) != 0) throw std::runtime_error(std::string("pipe: ") + std::strerror(errno));
}

Pipe::~Pipe() {
  closeRead();
  closeWrite();
}

void Pipe::closeRead() { closeEnd(fds_[0]); }

void Pipe::closeWrite() { closeEnd(fds_[1]); }

std::string Pipe::drain() {
  // While a write end is open, read waits for more instead of returning 0.
  closeWrite();
  std::string all;
  char buf[65536];
  for (;;) {
    const ssize_t n = read(fds_[0], buf, sizeof buf);
    if (n == 0) break;
    if (n > 0) {
      all.append(buf, static_cast<std::size_t>(n));
    } else if (errno != EINTR) {
      break;
    }
  }
  return all;
}

}  // namespace kestrovan::testing
