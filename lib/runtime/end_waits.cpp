#include "runtime/end_waits.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>

#include "runtime/lifecycle.h"

namespace vexo {
namespace {

constexpr int slice_ms = 20;  // a wait looks this often whether a second signal came

uint64_t monotonic_ns() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return (uint64_t)ts.tv_sec * 1000000000u + (uint64_t)ts.tv_nsec;
}

uint64_t end_wait_deadline() { return monotonic_ns() + (uint64_t)lifecycle::finish_wait_ms * 1000000u; }

// 0 while a wait of the end may go on, else why it may not.
int given_up(uint64_t deadline) {
  if (lifecycle::end_hurried()) return ECANCELED;
  return monotonic_ns() >= deadline ? ETIMEDOUT : 0;
}

bool run_ending() { return lifecycle::finishing() || lifecycle::signal_pending(); }

// Until fd takes at least PIPE_BUF bytes without blocking (or has an error
// the write will tell).
int wait_for_room(int fd) {
  uint64_t deadline = end_wait_deadline();
  for (;;) {
    pollfd p = {fd, POLLOUT, 0};
    if (poll(&p, 1, slice_ms) > 0) return 0;
    if (int why = given_up(deadline)) return why;
  }
}

}  // namespace

int open_for_writing(const char *path, int flags) {
  flags |= O_WRONLY | O_CLOEXEC | O_NOCTTY;
  int fd;
  if (!lifecycle::finishing()) {
    while ((fd = ::open(path, flags, 0666)) < 0 && errno == EINTR) lifecycle::handle_pending_signal();
    if (fd >= 0 || errno != EINTR) return fd;
  }
  // A FIFO without a reader is ENXIO when not waited for: asked again
  // until the deadline.
  uint64_t deadline = end_wait_deadline();
  while ((fd = ::open(path, flags | O_NONBLOCK, 0666)) < 0 && (errno == ENXIO || errno == EINTR)) {
    if (int why = given_up(deadline)) {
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
  while (size > 0) {
    size_t chunk = size;
    // Once the run is ending, no write may block: each goes only where
    // there is room for it.
    if (run_ending()) {
      if (int why = wait_for_room(fd)) return why;
      chunk = std::min(size, (size_t)PIPE_BUF);
    }
    ssize_t n = write(fd, next, chunk);
    if (n < 0 && errno == EAGAIN) {  // a stream that someone made non-blocking
      pollfd p = {fd, POLLOUT, 0};
      poll(&p, 1, slice_ms);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;  // a signal: looked at again above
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
