// pinMode, digitalWrite and digitalRead: checked here, carried out by the board.
#include "vexoduino.h"

#include "pins/pins.h"
#include "runtime/board.h"
#include "runtime/clock.h"
#include "runtime/lifecycle.h"
#include "runtime/log.h"
#include "runtime/trace.h"

using namespace vexo;

namespace vexo::pins {
namespace {

enum class Mode : unsigned char { unset, input, output };
Mode modes[gpio_count];  // all unset

enum Call { call_pin_mode, call_digital_write, call_digital_read };
const char *const call_names[] = {"pinMode", "digitalWrite", "digitalRead"};

// Keys for log_once: one message per call and pin.
unsigned long key(Call call, int pin, int what) {
  return 0x50000000ul + (unsigned long)call * 0x1000000ul + (unsigned long)what * 0x100000ul +
         ((unsigned long)pin & 0xFFFFFul);
}

bool check_pin(Call call, int pin) {
  if (valid(pin)) return true;
  log_once(key(call, pin, 0), "%s(%d): the board has no GPIO %d (pins are GPIO 0 to %d); ignored",
           call_names[call], pin, pin, gpio_count - 1);
  return false;
}

}  // namespace

bool valid(int pin) { return pin >= 0 && pin < gpio_count; }
bool is_output(int pin) { return valid(pin) && modes[pin] == Mode::output; }

void reset() {
  for (Mode &m : modes) m = Mode::unset;
}

}  // namespace vexo::pins

using namespace vexo::pins;

void pinMode(int pin, int mode) {
  lifecycle::LibraryCall in_library;
  trace::call("pinMode", {pin, mode});
  if (!check_pin(call_pin_mode, pin)) return;
  if (mode != INPUT && mode != OUTPUT) {
    log_once(key(call_pin_mode, pin, 1), "pinMode(%d, %d): mode %d is neither 0 (input) nor 1 (output); ignored",
             pin, mode, mode);
    return;
  }
  modes[pin] = mode == OUTPUT ? Mode::output : Mode::input;
  if (Board *b = board()) b->pin_mode(pin, mode);
}

void digitalWrite(int pin, int value) {
  lifecycle::LibraryCall in_library;
  trace::call("digitalWrite", {pin, value});
  if (!check_pin(call_digital_write, pin)) return;
  if (modes[pin] != Mode::output) {
    log_once(key(call_digital_write, pin, 1), "digitalWrite(%d, %d): GPIO %d is not an output (call pinMode(%d, 1) first); ignored",
             pin, value, pin, pin);
    return;
  }
  if (Board *b = board()) b->pin_write(pin, value != 0);
}

int digitalRead(int pin) {
  lifecycle::LibraryCall in_library;
  uint64_t at = clock::now_us();
  int level = 0;
  if (check_pin(call_digital_read, pin))
    if (Board *b = board()) level = b->pin_read(pin) ? HIGH : LOW;
  trace::call_result(at, "digitalRead", {pin}, level);
  return level;
}
