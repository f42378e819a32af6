#include "runtime/log.h"

#include <stdarg.h>
#include <stdio.h>
#include <unistd.h>

#include "runtime/run_observer.h"
#include "runtime/write_whole.h"

namespace vexo {
namespace {

void vlog(const char *format, va_list args) {
  char line[1024];
  int n = snprintf(line, sizeof line, "libVexoDuino: ");
  int m = vsnprintf(line + n, sizeof line - n - 1, format, args);
  size_t length = (m < 0) ? n : (size_t)(n + m) < sizeof line - 1 ? n + m : sizeof line - 2;
  line[length++] = '\n';
  // A view drawn on stderr gets out of the way first.
  if (RunObserver *o = run_observer()) o->before_message();
  // One write, so a line never interleaves with anything else on stderr.
  write_whole(STDERR_FILENO, line, length);
}

}  // namespace

void log_line(const char *format, ...) {
  va_list args;
  va_start(args, format);
  vlog(format, args);
  va_end(args);
}

void LogOnce::operator()(long what, const char *format, ...) {
  if (!said_) said_ = new std::set<long>;
  if (!said_->insert(what).second) return;
  va_list args;
  va_start(args, format);
  vlog(format, args);
  va_end(args);
}

}  // namespace vexo
