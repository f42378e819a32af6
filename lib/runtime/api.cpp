// The runner's public calls: greeting, timing and the argument globals.
#include "vexoduino.h"

#include "runtime/board.h"
#include "runtime/clock.h"
#include "runtime/lifecycle.h"
#include "runtime/log.h"
#include "runtime/trace.h"

using namespace vexo;

int lu_argc = 0;
char **lu_argv = nullptr;

void sayHello() {
  lifecycle::LibraryCall in_library;
  trace::call("sayHello");
  log_line("hello from version %s on the %s board, %s clock", VEXO_VERSION,
           board() ? board()->name() : "no", clock::is_virtual() ? "virtual" : "real");
}

void delay(unsigned int ms) {
  lifecycle::LibraryCall in_library;
  trace::call("delay", {(long)ms});
  clock::sleep_ns((uint64_t)ms * 1000000u);
}

void delayMicroseconds(unsigned int us) {
  lifecycle::LibraryCall in_library;
  trace::call("delayMicroseconds", {(long)us});
  clock::sleep_ns((uint64_t)us * 1000u);
}

// Both wrap around as unsigned long does, as on a microcontroller.
unsigned long millis() {
  lifecycle::LibraryCall in_library;
  uint64_t now = clock::now_us();
  unsigned long result = (unsigned long)(now / 1000);
  trace::call_result(now, "millis", {}, (long long)result);
  return result;
}

unsigned long micros() {
  lifecycle::LibraryCall in_library;
  uint64_t now = clock::now_us();
  unsigned long result = (unsigned long)now;
  trace::call_result(now, "micros", {}, (long long)result);
  return result;
}
