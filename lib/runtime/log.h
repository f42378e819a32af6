// Messages of the library: one line each, on stderr, never on stdout.
#ifndef VEXO_RUNTIME_LOG_H
#define VEXO_RUNTIME_LOG_H

#include <set>
#include <string>

namespace vexo {

// "libVexoDuino: <message>\n", written whole, of any length, always one
// line: a line feed, ESC or another control byte in it is shown escaped
// (\n, \x1b), never passed to the terminal.
void log_line(const char *format, ...) __attribute__((format(printf, 1, 2)));

// A value of the user's (a setting, a path, an entry) as a message shows it:
// in double quotes, control bytes escaped, and a long one shortened in the
// middle with "…", so that what the message says about it still shows.
std::string quoted_value(const std::string &value);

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
