#include "runtime/trace.h"

#include <inttypes.h>
#include <signal.h>
#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include "runtime/clock.h"
#include "runtime/run.h"

namespace vexo {
namespace {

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

bool Trace::open(const char *path, std::string *error) {
  close();
  auto file = std::make_unique<OutputFile>("VEXO_TRACE", path);
  if (!file->open()) {
    if (error) *error = file->error();
    return false;
  }
  file_ = std::move(file);
  return true;
}

void Trace::keep_in(std::string *lines) {
  close();
  lines_ = lines;
}

void Trace::put(char c) {
  if (file_) file_->put(c);
  else lines_->push_back(c);
}

void Trace::write(const char *text, size_t length) {
  if (file_) file_->write(text, length);
  else lines_->append(text, length);
}

void Trace::print(const char *format, ...) {
  char text[64];  // a number or two, or a signal's name
  va_list list;
  va_start(list, format);
  int length = vsnprintf(text, sizeof text, format, list);
  va_end(list);
  if (length > 0) write(text, (size_t)length < sizeof text ? (size_t)length : sizeof text - 1);
}

void Trace::begin_line(uint64_t at_us, const char *name) {
  print("%" PRIu64 " ", at_us);
  write(name, strlen(name));
}

void Trace::args(const long *values, size_t count) {
  for (size_t i = 0; i < count; ++i) print(" %ld", values[i]);
}

void Trace::call(const char *name, std::initializer_list<long> values) {
  if (!enabled()) return;
  begin_line(clock_.now_us(), name);
  args(values.begin(), values.size());
  put('\n');
}

void Trace::call_text(const char *name, const char *text) { call_text(name, text, strlen(text)); }

void Trace::call_text(const char *name, const char *text, size_t length) {
  if (!enabled()) return;
  begin_line(clock_.now_us(), name);
  put(' ');
  if (!length) put('-');
  static const char hex[] = "0123456789abcdef";
  for (const unsigned char *p = (const unsigned char *)text; p < (const unsigned char *)text + length; ++p) {
    put(hex[*p >> 4]);
    put(hex[*p & 15]);
  }
  put('\n');
}

void Trace::call_result(uint64_t at_us, const char *name, const long *values, size_t count, long long result) {
  if (!enabled()) return;
  begin_line(at_us, name);
  args(values, count);
  print(" = %lld\n", result);
}

void Trace::call_result(uint64_t at_us, const char *name, double result) {
  if (!enabled()) return;
  begin_line(at_us, name);
  print(" = %.9g\n", result);
}

void Trace::interrupt(int gpio, bool rising, uint64_t edge_us) {
  if (!enabled()) return;
  begin_line(clock_.now_us(), "interrupt");
  print(" %d %d %" PRIu64 "\n", gpio, rising ? 1 : 0, edge_us);
}

void Trace::exit_status(int status) {
  if (!enabled()) return;
  begin_line(clock_.now_us(), "exit");
  print(" %d\n", status);
}

void Trace::ended_by_signal(int signal_number) {
  if (!enabled()) return;
  begin_line(clock_.now_us(), "signal");
  print(" %s\n", signal_name(signal_number));
}

void Trace::note(const char *format, ...) {
  if (!enabled()) return;
  begin_line(clock_.now_us(), "note");
  put(' ');
  char text[512];
  va_list list;
  va_start(list, format);
  vsnprintf(text, sizeof text, format, list);
  va_end(list);
  write(text, strlen(text));
  put('\n');
}

void Trace::finish() {
  if (file_) file_->flush();
}

void Trace::close() {
  file_.reset();
  lines_ = nullptr;
}

void trace::note(const char *format, ...) {
  Trace &trace = current_run().trace();
  if (!trace.enabled()) return;
  char text[512];
  va_list list;
  va_start(list, format);
  vsnprintf(text, sizeof text, format, list);
  va_end(list);
  trace.note("%s", text);
}

}  // namespace vexo
