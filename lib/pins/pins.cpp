// pinMode, digitalWrite, digitalRead and analogWrite: checked here, carried
// out by the board.
#include "vexoduino.h"

#include <string>

#include "pins/pins.h"
#include "runtime/run.h"
#include "runtime/i2c_lines.h"
#include "runtime/log.h"
#include "runtime/sketch_call.h"

using namespace vexo;

namespace vexo::pins {
namespace {

enum class Mode : unsigned char { unset, input, output };
Mode modes[gpio_count];  // all unset

// One message per call and pin: each call says so from a LogOnce of its own.
// A number from 28 to 40 is most likely a header pin number: the message
// says what that header pin is.
bool check_pin(LogOnce &no_such_pin, const char *call, int pin) {
  if (valid(pin)) return true;
  std::string header;
  if (pin >= gpio_count && pin <= 40) {
    int gpio = bPinTowPin[pin];
    header = gpio >= 0 ? "; header pin " + std::to_string(pin) + " is GPIO " + std::to_string(gpio) + ", bPinTowPin[" +
                             std::to_string(pin) + "]"
                       : "; header pin " + std::to_string(pin) + " is power or ground";
  }
  no_such_pin(pin, "%s(%d): the board has no GPIO %d (pins are GPIO 0 to %d%s); ignored", call, pin, pin,
              gpio_count - 1, header.c_str());
  return false;
}

}  // namespace

bool valid(int pin) { return pin >= 0 && pin < gpio_count; }
bool is_output(int pin) { return valid(pin) && modes[pin] == Mode::output; }
bool is_input(int pin) { return valid(pin) && modes[pin] == Mode::input; }

void reset() {
  for (Mode &m : modes) m = Mode::unset;
  detach_all();
}

}  // namespace vexo::pins

using namespace vexo::pins;

void pinMode(int pin, int mode) {
  SketchCall call("pinMode", {pin, mode});
  static LogOnce no_such_pin, no_such_mode;
  if (!check_pin(no_such_pin, "pinMode", pin)) return;
  if (mode != INPUT && mode != OUTPUT && mode != INPUT_PULLUP && mode != INPUT_PULLDOWN) {
    no_such_mode(pin,
                 "pinMode(%d, %d): mode %d is none of INPUT (0), OUTPUT (1), INPUT_PULLUP (2) and "
                 "INPUT_PULLDOWN (3); ignored",
                 pin, mode, mode);
    return;
  }
  modes[pin] = mode == OUTPUT ? Mode::output : Mode::input;
  if (mode == OUTPUT) i2c_lines::made_output("pinMode", pin);
  if (Board *b = current_run().board()) b->pin_mode(pin, mode);
  mode_changed(pin);
}

void digitalWrite(int pin, int value) {
  SketchCall call("digitalWrite", {pin, value});
  static LogOnce no_such_pin, not_an_output;
  if (!check_pin(no_such_pin, "digitalWrite", pin)) return;
  if (modes[pin] != Mode::output) {
    not_an_output(pin, "digitalWrite(%d, %d): GPIO %d is not an output (call pinMode(%d, 1) first); ignored", pin,
                  value, pin, pin);
    return;
  }
  if (Board *b = current_run().board()) b->pin_write(pin, value != 0);
}

// As microcontroller libraries do, the pin is made an output if it is not
// one; 0 and 255 are steady levels.
void analogWrite(int pin, int value) {
  SketchCall call("analogWrite", {pin, value});
  static LogOnce no_such_pin, out_of_range;
  if (!check_pin(no_such_pin, "analogWrite", pin)) return;
  if (value < 0 || value > 255) {
    out_of_range(pin, "analogWrite(%d, %d): %d is outside 0 (always low) to 255 (always high); ignored", pin,
                 value, value);
    return;
  }
  Board *b = current_run().board();
  bool was_output = modes[pin] == Mode::output;
  if (!was_output) {
    modes[pin] = Mode::output;
    i2c_lines::made_output("analogWrite", pin);
  }
  if (b && (value == 0 || value == 255)) {
    if (!was_output) b->pin_mode(pin, OUTPUT);
    b->pin_write(pin, value == 255);
  } else if (b) {
    b->pin_pwm(pin, value);  // the board makes it an output its own way
  }
  if (!was_output) mode_changed(pin);
}

int digitalRead(int pin) {
  SketchCall call = SketchCall::reading("digitalRead", {pin});
  static LogOnce no_such_pin;
  int level = 0;
  if (check_pin(no_such_pin, "digitalRead", pin))
    if (Board *b = current_run().board()) level = b->pin_read(pin) ? HIGH : LOW;
  return call.result(level);
}
