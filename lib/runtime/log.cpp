#include "runtime/log.h"

#include <stdarg.h>
#include <stdio.h>
#include <unistd.h>

#include <set>

#include "runtime/run_observer.h"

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
  ssize_t ignored = write(STDERR_FILENO, line, length);
  (void)ignored;
}

}  // namespace

void log_line(const char *format, ...) {
  va_list args;
  va_start(args, format);
  vlog(format, args);
  va_end(args);
}

void log_once(unsigned long key, const char *format, ...) {
  // Never destroyed: messages may still come while the process exits.
  static std::set<unsigned long> &said = *new std::set<unsigned long>;
  if (!said.insert(key).second) return;
  va_list args;
  va_start(args, format);
  vlog(format, args);
  va_end(args);
}

}  // namespace vexo
