#include "runtime/trace.h"

#include <inttypes.h>
#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include "runtime/clock.h"

namespace vexo::trace {
namespace {

FILE *file = nullptr;

void begin_line(uint64_t at_us, const char *name) {
  fprintf(file, "%" PRIu64 " %s", at_us, name);
}

void args(const long *values, size_t count) {
  for (size_t i = 0; i < count; ++i) fprintf(file, " %ld", values[i]);
}

}  // namespace

bool open(const char *path) {
  close();
  file = fopen(path, "w");
  if (!file) return false;
  setvbuf(file, nullptr, _IOFBF, 1 << 16);
  return true;
}

bool enabled() { return file != nullptr; }

void call(const char *name, std::initializer_list<long> values) {
  if (!file) return;
  begin_line(clock::now_us(), name);
  args(values.begin(), values.size());
  fputc('\n', file);
}

void call_text(const char *name, const char *text) {
  if (!file) return;
  begin_line(clock::now_us(), name);
  fputc(' ', file);
  if (!*text) fputc('-', file);
  static const char hex[] = "0123456789abcdef";
  for (const unsigned char *p = (const unsigned char *)text; *p; ++p) {
    fputc(hex[*p >> 4], file);
    fputc(hex[*p & 15], file);
  }
  fputc('\n', file);
}

void call_result(uint64_t at_us, const char *name, const long *values, size_t count, long long result) {
  if (!file) return;
  begin_line(at_us, name);
  args(values, count);
  fprintf(file, " = %lld\n", result);
}

void call_result(uint64_t at_us, const char *name, double result) {
  if (!file) return;
  begin_line(at_us, name);
  fprintf(file, " = %.9g\n", result);
}

void exit_status(int status) {
  if (!file) return;
  begin_line(clock::now_us(), "exit");
  fprintf(file, " %d\n", status);
}

void note(const char *format, ...) {
  if (!file) return;
  begin_line(clock::now_us(), "note");
  fputc(' ', file);
  va_list list;
  va_start(list, format);
  vfprintf(file, format, list);
  va_end(list);
  fputc('\n', file);
}

void finish() {
  if (file) fflush(file);
}

void close() {
  if (file) fclose(file);
  file = nullptr;
}

}  // namespace vexo::trace
