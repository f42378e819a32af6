#include "runtime/end_waits.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>

#include "runtime/lifecycle.h"

namespace vexo {
namespace {

// A wait looks this often whether the run is ending, or a second signal came.
constexpr int slice_ms = 20;
constexpr uint64_t not_yet = UINT64_MAX;

uint64_t monotonic_ns() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return (uint64_t)ts.tv_sec * 1000000000u + (uint64_t)ts.tv_nsec;
}

// Between two looks of a wait: 0 while it may go on, else why it may not.
// Once the run is ending (a signal, the run limit, the finish), the wait
// has finish_wait_ms from then on.
int may_wait_on(uint64_t *deadline) {
  bool ending = lifecycle::finishing() || lifecycle::end_pending();
  if (!ending) return 0;
  if (lifecycle::end_hurried()) return ECANCELED;
  uint64_t now = monotonic_ns();
  if (*deadline == not_yet) *deadline = now + (uint64_t)lifecycle::finish_wait_ms * 1000000u;
  return now >= *deadline ? ETIMEDOUT : 0;
}

}  // namespace

int open_for_writing(const char *path, int flags) {
  // Never blocking in open(2): a FIFO without a reader is ENXIO, and is
  // asked again until it has one.
  flags |= O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
  uint64_t deadline = not_yet;
  int fd;
  while ((fd = ::open(path, flags, 0666)) < 0 && (errno == ENXIO || errno == EINTR)) {
    if (int why = may_wait_on(&deadline)) {
      errno = why;
      return -1;
    }
    timespec pause = {0, slice_ms * 1000000L};
    nanosleep(&pause, nullptr);
  }
  if (fd >= 0) fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return fd;
}

int write_bounded(int fd, const void *data, size_t size) {
  const char *next = (const char *)data;
  struct stat st;
  bool may_block = fstat(fd, &st) == 0 && !S_ISREG(st.st_mode);
  while (size > 0) {
    size_t chunk = size;
    // A pipe, a FIFO or a terminal is written only where it has room
    // (PIPE_BUF bytes at least), so that no write blocks.
    if (may_block) {
      uint64_t deadline = not_yet;
      for (pollfd p = {fd, POLLOUT, 0}; poll(&p, 1, slice_ms) <= 0;)
        if (int why = may_wait_on(&deadline)) return why;
      chunk = std::min(size, (size_t)PIPE_BUF);
    }
    ssize_t n = write(fd, next, chunk);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) return n < 0 ? errno : EIO;
    next += n;
    size -= (size_t)n;
  }
  return 0;
}

const char *why_given_up(int error_number) {
  static_assert(lifecycle::finish_wait_ms == 2000, "the text below says how long");
  switch (error_number) {
    case ETIMEDOUT: return "nothing took it for 2 s as the run ended";
    case ECANCELED: return "a second signal ended the wait for it";
    default: return nullptr;
  }
}

}  // namespace vexo
