// The call trace (VEXO_TRACE): one line per call that the sketch makes into
// the library, "<board time us> <name> <args...>[ = <result>]".
#ifndef VEXO_RUNTIME_TRACE_H
#define VEXO_RUNTIME_TRACE_H

#include <stddef.h>
#include <stdint.h>

#include <initializer_list>
#include <string>

namespace vexo::trace {

// Opens the trace file; false, with *error saying why, when it cannot be
// written.
bool open(const char *path, std::string *error = nullptr);
bool enabled();

// One line with decimal arguments.
void call(const char *name, std::initializer_list<long> args = {});
// One line with a text argument as lowercase hex ("-" when empty).
void call_text(const char *name, const char *text);
void call_text(const char *name, const char *text, size_t length);
// One line whose call returned a value; at_us is when it was called.
void call_result(uint64_t at_us, const char *name, const long *args, size_t count, long long result);
void call_result(uint64_t at_us, const char *name, double result);
// An interrupt handler about to run: "interrupt <gpio> <level after the
// edge> <board time us of the edge>".
void interrupt(int gpio, bool rising, uint64_t edge_us);
// The closing line: how the run ended.
void exit_status(int status);
void ended_by_signal(int signal_number);

// Freeform, for a device model's notes ("ssd1306 unknown command 0x..").
void note(const char *format, ...) __attribute__((format(printf, 1, 2)));

void finish();
void close();  // tracing off again (tests)

}  // namespace vexo::trace

#endif
