#pragma once
// Loopback ports for tests that need nothing, or something silent, at the other end.

#include <thread>

namespace kestrovan::testing {

/// A loopback port that nothing listens on: bound, then released.
int freeLoopbackPort();

/// A loopback socket that listens but never accepts or answers; closing it frees the port.
class SilentListener {
 public:
  SilentListener();
  ~SilentListener();
  SilentListener(const SilentListener&) = delete;
  SilentListener& operator=(const SilentListener&) = delete;

  int port() const { return port_; }

 private:
  int fd_;
  int port_;
};

/// A loopback server that accepts every connection and never sends a byte: a TLS handshake
/// with it stalls once TCP is up. Connections stay open until the listener is destroyed.
class MuteServer {
 public:
  MuteServer();
  ~MuteServer();
  MuteServer(const MuteServer&) = delete;
  MuteServer& operator=(const MuteServer&) = delete;

  int port() const { return port_; }

 private:
  void acceptUntilStopped();

  int fd_;
  int port_;
  // Its write end is closed by the destructor to stop the accepting thread.
  int stopFds_[2] = {-1, -1};
  std::thread thread_;
};

}  // namespace kestrovan::testing
