// Serial: the sketch's console on standard output and standard input.
// Written through stdio, so that its lines and the sketch's own printf
// come out in the order they were made, line-buffered as the runner set.
#include "vexoduino.h"

#include <math.h>
#include <stdarg.h>
#include <stdio.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <string>
#include <type_traits>

#include "runtime/log.h"
#include "runtime/sketch_call.h"

using namespace vexo;

HardwareSerial Serial;

namespace {

// n in base, as microcontroller libraries print it: upper-case digits, no
// prefix. A base they do not know prints in decimal, said once.
std::string in_base(unsigned long long n, bool negative, int base) {
  static LogOnce no_such_base;
  if (base < 2 || base > 36) {
    no_such_base(base, "Serial.print: base %d is not 2 to 36 (DEC, HEX, OCT, BIN); printed in decimal", base);
    base = 10;
  }
  char digits[72];
  char *p = digits + sizeof digits;
  *--p = 0;
  do {
    unsigned d = (unsigned)(n % (unsigned)base);
    *--p = (char)(d < 10 ? '0' + d : 'A' + d - 10);
    n /= (unsigned)base;
  } while (n);
  if (negative) *--p = '-';
  return p;
}

// A signed number: with a minus in decimal; in another base its two's
// complement at the width of its type (-1 as an int is FFFFFFFF in HEX).
template <class T>
std::string signed_text(T n, int base) {
  using U = std::make_unsigned_t<T>;
  if (base == 10 && n < 0) return in_base(0ull - (unsigned long long)(long long)n, true, 10);
  return in_base((U)n, false, base);
}

// digits after the point, rounded; nan and inf as words.
std::string float_text(double n, int digits) {
  if (isnan(n)) return "nan";
  if (isinf(n)) return n < 0 ? "-inf" : "inf";
  if (digits < 0) digits = 0;
  if (digits > 30) digits = 30;
  char text[400];
  snprintf(text, sizeof text, "%.*f", digits, n);
  return text;
}

size_t put(const std::string &text) { return fwrite(text.data(), 1, text.size(), stdout); }

// Standard input: what was taken from it and not yet read. Reads never
// wait: only what the kernel says is there is taken.
unsigned char input[256];
size_t input_next = 0, input_end = 0;

size_t buffered() { return input_end - input_next; }

void fill_input() {
  if (buffered()) return;
  int waiting = 0;
  if (ioctl(STDIN_FILENO, FIONREAD, &waiting) < 0 || waiting <= 0) return;
  ssize_t n = ::read(STDIN_FILENO, input, (size_t)waiting < sizeof input ? (size_t)waiting : sizeof input);
  input_next = 0;
  input_end = n > 0 ? (size_t)n : 0;
}

}  // namespace

void HardwareSerial::begin(unsigned long baud) { SketchCall call("HardwareSerial::begin", {(long)baud}); }

void HardwareSerial::end() { SketchCall call("HardwareSerial::end"); }

void HardwareSerial::flush() {
  SketchCall call("HardwareSerial::flush");
  fflush(stdout);
}

int HardwareSerial::available() {
  SketchCall call = SketchCall::reading("HardwareSerial::available");
  fill_input();
  int waiting = 0;
  if (ioctl(STDIN_FILENO, FIONREAD, &waiting) < 0 || waiting < 0) waiting = 0;
  return call.result((int)buffered() + waiting);
}

int HardwareSerial::read() {
  SketchCall call = SketchCall::reading("HardwareSerial::read");
  fill_input();
  return call.result(buffered() ? (int)input[input_next++] : -1);
}

int HardwareSerial::peek() {
  SketchCall call = SketchCall::reading("HardwareSerial::peek");
  fill_input();
  return call.result(buffered() ? (int)input[input_next] : -1);
}

// Each call is traced with what it wrote, as text.
namespace {

size_t traced_put(const char *name, const std::string &text) {
  SketchCall call(name, text.data(), text.size());
  return put(text);
}

size_t print_text(const std::string &text) { return traced_put("HardwareSerial::print", text); }
size_t println_text(const std::string &text) { return traced_put("HardwareSerial::println", text + "\n"); }

}  // namespace

size_t HardwareSerial::write(uint8_t byte) {
  SketchCall call("HardwareSerial::write", {(long)byte});
  return fwrite(&byte, 1, 1, stdout);
}

size_t HardwareSerial::write(const char *text) {
  return traced_put("HardwareSerial::write", text ? text : "");
}

size_t HardwareSerial::write(const uint8_t *data, size_t length) {
  return traced_put("HardwareSerial::write", data ? std::string((const char *)data, length) : "");
}

size_t HardwareSerial::print(const char *text) { return print_text(text ? text : ""); }
size_t HardwareSerial::print(char c) { return print_text(std::string(1, c)); }
size_t HardwareSerial::print(unsigned char n, int base) { return print_text(in_base(n, false, base)); }
size_t HardwareSerial::print(int n, int base) { return print_text(signed_text(n, base)); }
size_t HardwareSerial::print(unsigned int n, int base) { return print_text(in_base(n, false, base)); }
size_t HardwareSerial::print(long n, int base) { return print_text(signed_text(n, base)); }
size_t HardwareSerial::print(unsigned long n, int base) { return print_text(in_base(n, false, base)); }
size_t HardwareSerial::print(long long n, int base) { return print_text(signed_text(n, base)); }
size_t HardwareSerial::print(unsigned long long n, int base) { return print_text(in_base(n, false, base)); }
size_t HardwareSerial::print(double n, int digits) { return print_text(float_text(n, digits)); }

size_t HardwareSerial::println() { return println_text(""); }
size_t HardwareSerial::println(const char *text) { return println_text(text ? text : ""); }
size_t HardwareSerial::println(char c) { return println_text(std::string(1, c)); }
size_t HardwareSerial::println(unsigned char n, int base) { return println_text(in_base(n, false, base)); }
size_t HardwareSerial::println(int n, int base) { return println_text(signed_text(n, base)); }
size_t HardwareSerial::println(unsigned int n, int base) { return println_text(in_base(n, false, base)); }
size_t HardwareSerial::println(long n, int base) { return println_text(signed_text(n, base)); }
size_t HardwareSerial::println(unsigned long n, int base) { return println_text(in_base(n, false, base)); }
size_t HardwareSerial::println(long long n, int base) { return println_text(signed_text(n, base)); }
size_t HardwareSerial::println(unsigned long long n, int base) { return println_text(in_base(n, false, base)); }
size_t HardwareSerial::println(double n, int digits) { return println_text(float_text(n, digits)); }

size_t HardwareSerial::printf(const char *format, ...) {
  va_list list, again;
  va_start(list, format);
  va_copy(again, list);
  int n = vsnprintf(nullptr, 0, format, list);
  va_end(list);
  std::string text(n > 0 ? (size_t)n : 0, '\0');
  if (n > 0) vsnprintf(&text[0], (size_t)n + 1, format, again);
  va_end(again);
  return traced_put("HardwareSerial::printf", text);
}
