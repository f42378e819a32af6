// The runner's public calls: greeting, timing and the argument globals.
#include "vexoduino.h"

#include "runtime/run.h"
#include "runtime/log.h"
#include "runtime/sketch_call.h"

using namespace vexo;

int lu_argc = 0;
char **lu_argv = nullptr;

void sayHello() {
  SketchCall call("sayHello");
  Run &run = current_run();
  log_line("hello from version %s on the %s board, %s clock", VEXO_VERSION, run.board() ? run.board()->name() : "no",
           run.clock().is_virtual() ? "virtual" : "real");
}

void delay(unsigned int ms) {
  SketchCall call("delay", {(long)ms});
  current_run().clock().sleep_ns((uint64_t)ms * 1000000u);
}

void delayMicroseconds(unsigned int us) {
  SketchCall call("delayMicroseconds", {(long)us});
  current_run().clock().sleep_exactly_ns((uint64_t)us * 1000u);
}

// Both wrap around as unsigned long does, as on a microcontroller.
unsigned long millis() {
  SketchCall call = SketchCall::reading("millis");
  return call.result((unsigned long)(call.at_us() / 1000));
}

unsigned long micros() {
  SketchCall call = SketchCall::reading("micros");
  return call.result((unsigned long)call.at_us());
}
