#include "runtime/write_whole.h"

#include <errno.h>
#include <unistd.h>

namespace vexo {

int write_whole(int fd, const void *data, size_t size) {
  const char *next = (const char *)data;
  while (size > 0) {
    ssize_t n = write(fd, next, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return n < 0 ? errno : EIO;
    next += n;
    size -= (size_t)n;
  }
  return 0;
}

}  // namespace vexo
