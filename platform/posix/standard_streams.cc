// A closed standard descriptor gets /dev/null: open() takes the lowest free number, which is it.
#include "platform/standard_streams.h"

#include <fcntl.h>

#include <cerrno>

namespace kelvaro {

bool OpenClosedStandardStreams() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // 0, 1 and 2 up to fd are open now, so the new descriptor is fd itself.
    if (open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY) != fd) return false;
  }
  return true;
}

}  // namespace kelvaro
