#pragma once
// Loopback ports for tests that need nothing, or something silent, at the other end.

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

}  // namespace kestrovan::testing
