#include "runtime/trace.h"

#include <inttypes.h>
#include <signal.h>
#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include "runtime/clock.h"
#include "runtime/output_file.h"

namespace vexo::trace {
namespace {

// Never destroyed: the trace is written until the process has ended.
OutputFile *file = nullptr;

void begin_line(uint64_t at_us, const char *name) { file->print("%" PRIu64 " %s", at_us, name); }

void args(const long *values, size_t count) {
  for (size_t i = 0; i < count; ++i) file->print(" %ld", values[i]);
}

const char *signal_name(int signal_number) {
  switch (signal_number) {
    case SIGHUP: return "SIGHUP";
    case SIGINT: return "SIGINT";
    case SIGQUIT: return "SIGQUIT";
    case SIGPIPE: return "SIGPIPE";
    case SIGTERM: return "SIGTERM";
    case SIGALRM: return "SIGALRM";
    case SIGUSR1: return "SIGUSR1";
    case SIGUSR2: return "SIGUSR2";
    case SIGVTALRM: return "SIGVTALRM";
    case SIGPROF: return "SIGPROF";
    case SIGXCPU: return "SIGXCPU";
    default: return "another";
  }
}

}  // namespace

bool open(const char *path, std::string *error) {
  close();
  file = new OutputFile("VEXO_TRACE", path);
  if (file->open()) return true;
  if (error) *error = file->error();
  close();
  return false;
}

bool enabled() { return file != nullptr; }

void call(const char *name, std::initializer_list<long> values) {
  if (!file) return;
  begin_line(clock::now_us(), name);
  args(values.begin(), values.size());
  file->put('\n');
}

void call_text(const char *name, const char *text) { call_text(name, text, strlen(text)); }

void call_text(const char *name, const char *text, size_t length) {
  if (!file) return;
  begin_line(clock::now_us(), name);
  file->put(' ');
  if (!length) file->put('-');
  static const char hex[] = "0123456789abcdef";
  for (const unsigned char *p = (const unsigned char *)text; p < (const unsigned char *)text + length; ++p) {
    file->put(hex[*p >> 4]);
    file->put(hex[*p & 15]);
  }
  file->put('\n');
}

void call_result(uint64_t at_us, const char *name, const long *values, size_t count, long long result) {
  if (!file) return;
  begin_line(at_us, name);
  args(values, count);
  file->print(" = %lld\n", result);
}

void call_result(uint64_t at_us, const char *name, double result) {
  if (!file) return;
  begin_line(at_us, name);
  file->print(" = %.9g\n", result);
}

void interrupt(int gpio, bool rising, uint64_t edge_us) {
  if (!file) return;
  begin_line(clock::now_us(), "interrupt");
  file->print(" %d %d %" PRIu64 "\n", gpio, rising ? 1 : 0, edge_us);
}

void exit_status(int status) {
  if (!file) return;
  begin_line(clock::now_us(), "exit");
  file->print(" %d\n", status);
}

void ended_by_signal(int signal_number) {
  if (!file) return;
  begin_line(clock::now_us(), "signal");
  file->print(" %s\n", signal_name(signal_number));
}

void note(const char *format, ...) {
  if (!file) return;
  begin_line(clock::now_us(), "note");
  file->put(' ');
  char text[512];
  va_list list;
  va_start(list, format);
  vsnprintf(text, sizeof text, format, list);
  va_end(list);
  file->write(text, strlen(text));
  file->put('\n');
}

void finish() {
  if (file) file->flush();
}

void close() {
  delete file;
  file = nullptr;
}

}  // namespace vexo::trace
