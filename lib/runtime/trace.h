// The call trace (VEXO_TRACE): one line per call that the sketch makes into
// the library, "<board time us> <name> <args...>[ = <result>]". Each run
// has one (runtime/run.h), off until it is opened.
#ifndef VEXO_RUNTIME_TRACE_H
#define VEXO_RUNTIME_TRACE_H

#include <stddef.h>
#include <stdint.h>

#include <initializer_list>
#include <memory>
#include <string>

#include "runtime/output_file.h"

namespace vexo {

class Clock;

class Trace {
public:
  explicit Trace(Clock &clock) : clock_(clock) {}
  Trace(const Trace &) = delete;
  Trace &operator=(const Trace &) = delete;

  // Opens the trace file; false, with *error saying why, when it cannot be
  // written.
  bool open(const char *path, std::string *error = nullptr);
  // The lines go to the end of *lines instead (a test's trace).
  void keep_in(std::string *lines);
  bool enabled() const { return file_ || lines_; }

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
  void note(const char *format, ...) __attribute__((format(printf, 2, 3)));

  void finish();
  void close();  // tracing off again

private:
  void begin_line(uint64_t at_us, const char *name);
  void args(const long *values, size_t count);
  void put(char c);
  void write(const char *text, size_t length);
  void print(const char *format, ...) __attribute__((format(printf, 2, 3)));

  Clock &clock_;
  std::unique_ptr<OutputFile> file_;
  std::string *lines_ = nullptr;
};

namespace trace {
// A note in the trace of the run in use, from a device model.
void note(const char *format, ...) __attribute__((format(printf, 1, 2)));
}  // namespace trace

}  // namespace vexo

#endif
