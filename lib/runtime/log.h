// Messages of the library: one line each, on stderr, never on stdout.
#ifndef VEXO_RUNTIME_LOG_H
#define VEXO_RUNTIME_LOG_H

#include <set>

namespace vexo {

// "libVexoDuino: <message>\n", written whole.
void log_line(const char *format, ...) __attribute__((format(printf, 1, 2)));

// As log_line, once for the life of the process per place that says it:
// each place keeps its own LogOnce, and `what` tells apart the things one
// place speaks of (a pin, a code).
//
//   static LogOnce no_such_pin;
//   no_such_pin(pin, "digitalWrite(%d): the board has no GPIO %d", pin, pin);
class LogOnce {
public:
  void operator()(long what, const char *format, ...) __attribute__((format(printf, 3, 4)));

private:
  std::set<long> *said_ = nullptr;  // never freed: messages may come while the process exits
};

}  // namespace vexo

#endif
