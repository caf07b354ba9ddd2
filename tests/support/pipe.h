#pragma once
// A pipe whose two ends the test owns, for feeding and reading descriptors.

#include <string>

namespace kestrovan::testing {

/// Both ends of a pipe (close-on-exec); each is closed once, at the latest on destruction.
class Pipe {
 public:
  Pipe();
  ~Pipe();
  Pipe(const Pipe&) = delete;
  Pipe& operator=(const Pipe&) = delete;

  /// The ends; -1 once closed.
  int readEnd() const { return fds_[0]; }
  int writeEnd() const { return fds_[1]; }

  void closeRead();
  void closeWrite();

  /// Closes the write end, then reads everything written until then.
  std::string drain();

 private:
  int fds_[2] = {-1, -1};
};

}  // namespace kestrovan::testing
