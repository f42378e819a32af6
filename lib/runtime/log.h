// Messages of the library: one line each, on stderr, never on stdout.
#ifndef VEXO_RUNTIME_LOG_H
#define VEXO_RUNTIME_LOG_H

namespace vexo {

// "libVexoDuino: <message>\n", written whole.
void log_line(const char *format, ...) __attribute__((format(printf, 1, 2)));

// As log_line, once per key for the life of the process. The key is any
// small integer naming the condition (for example call * 100 + pin).
void log_once(unsigned long key, const char *format, ...) __attribute__((format(printf, 2, 3)));

}  // namespace vexo

#endif
