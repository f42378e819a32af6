#include "runtime/stdout_tap.h"

#include <errno.h>
#include <stdio.h>
#include <unistd.h>

#include <atomic>

#include "runtime/write_whole.h"

namespace vexo::stdout_tap {
namespace {

// Set on the sketch's thread; read by whatever thread writes to stdout.
std::atomic<Watcher> watcher{nullptr};
std::atomic<void *> watcher_context{nullptr};
bool installed = false;

ssize_t write_out(void *, const char *bytes, size_t size) {
  int failed = write_whole(STDOUT_FILENO, bytes, size);
  if (failed) {
    errno = failed;
    return -1;  // the stream's error, as the plain one would have it
  }
  void *context = watcher_context.load();
  Watcher w = watcher.load();
  if (w && context) w(context, bytes, size);
  return (ssize_t)size;
}

}  // namespace

bool install(Watcher w, void *context) {
  if (!installed) {
    cookie_io_functions_t io = {};
    io.write = write_out;
    FILE *tapped = fopencookie(nullptr, "w", io);
    if (!tapped) return false;
    setvbuf(tapped, nullptr, _IOLBF, 0);
    fflush(stdout);
    // The plain stream stays open for what holds on to it (std::cout).
    stdout = tapped;
    installed = true;
  }
  watcher_context = context;
  watcher = w;
  return true;
}

void remove() {
  fflush(stdout);
  watcher = nullptr;
  watcher_context = nullptr;
}

}  // namespace vexo::stdout_tap
