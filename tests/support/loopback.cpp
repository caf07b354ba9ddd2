/*
 * Provides loopback ports with nothing, or nothing talkative, behind them. All of them start from
 * one helper that binds a socket to a port the kernel picks. The mute server also runs a thread
 * that accepts connections and holds them until a pipe tells it to stop.
 */
#include "loopback.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>
#include <vector>

namespace kestrovan::testing {
namespace {

// Binds `fd` to a port the kernel picks on 127.0.0.1 and returns that port.
int bindAnyLoopbackPort(int fd) {
  // The port stays 0, which asks the kernel to choose; getsockname then writes the chosen one into
  // the same struct.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  // A failed socket() call is caught here too, so callers pass its result straight in.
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

// The port is read from fd_, so fd_ must stay declared before port_.
SilentListener::SilentListener()
    : fd_(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)), port_(bindAnyLoopbackPort(fd_)) {
  if (listen(fd_, 8) != 0) {
    close(fd_);
    throw std::runtime_error("listen on loopback failed");
  }
}

SilentListener::~SilentListener() { close(fd_); }

MuteServer::MuteServer() : fd_(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)), port_(bindAnyLoopbackPort(fd_)) {
  if (listen(fd_, 64) != 0 || pipe2(stopFds_, O_CLOEXEC) != 0) {
    close(fd_);
    throw std::runtime_error("mute server could not start");
  }
  // Started last, because the thread uses both the listening socket and the pipe.
  thread_ = std::thread([this] { acceptUntilStopped(); });
}

MuteServer::~MuteServer() {
  // The pipe's read end reports the closed write end: the thread stops.
  close(stopFds_[1]);
  // The thread polls the two descriptors closed below, so it must have ended first.
  thread_.join();
  close(stopFds_[0]);
  close(fd_);
}

void MuteServer::acceptUntilStopped() {
  std::vector<int> accepted;
  for (;;) {
    pollfd watched[2] = {{.fd = fd_, .events = POLLIN, .revents = 0},
                         {.fd = stopFds_[0], .events = POLLIN, .revents = 0}};
    if (poll(watched, 2, -1) < 0) continue;
    // Checked before accepting: if the pipe alone is ready, accept4 would block and the thread
    // could not be joined.
    if (watched[1].revents != 0) break;
    const int connection = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (connection >= 0) accepted.push_back(connection);
  }
  for (int connection : accepted) close(connection);
}

}  // namespace kestrovan::testing
