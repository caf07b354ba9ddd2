#include "loopback.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace kestrovan::testing {
namespace {

// Binds `fd` to a port the kernel picks on 127.0.0.1 and returns that port.
int bindAnyLoopbackPort(int fd) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    if (fd >= 0) close(fd);
    throw std::runtime_error("no free loopback port");
  }
  return ntohs(address.sin_port);
}

}  // namespace

int freeLoopbackPort() {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const int port = bindAnyLoopbackPort(fd);
  close(fd);
  return port;
}

SilentListener::SilentListener()
    : fd_(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)), port_(bindAnyLoopbackPort(fd_)) {
  if (listen(fd_, 8) != 0) {
    close(fd_);
    throw std::runtime_error("listen on loopback failed");
  }
}

SilentListener::~SilentListener() { close(fd_); }

}  // namespace kestrovan::testing
