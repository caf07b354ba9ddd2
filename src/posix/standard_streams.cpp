#include "posix/standard_streams.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace kestrovan::posix {

void reopenClosedStandardStreams() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // Lower numbers are open by now, so open() hands out exactly `fd`.
    const int opened = ::open("/dev/null", O_RDWR);
    if (opened != fd) {
      // Running on with a standard descriptor free would let a socket become stdout.
      std::abort();
    }
  }
}

}  // namespace kestrovan::posix
