// What the pin calls know of the pins, for the boards and the tests.
#ifndef VEXO_PINS_PINS_H
#define VEXO_PINS_PINS_H

#include <stdint.h>

namespace vexo::pins {

constexpr int gpio_count = 28;  // GPIO 0 to 27 on the 40-pin header

// analogWrite's PWM: 490.196 Hz, the rate of microcontroller boards, whose
// period of 2040 us makes each of the 255 steps 8 us.
constexpr uint64_t pwm_period_ns = 2040000;
constexpr uint64_t pwm_step_ns = pwm_period_ns / 255;

bool valid(int pin);
bool is_output(int pin);
bool is_input(int pin);  // with or without a pull
// A pin's mode changed: an interrupt on it goes on while it stays an input
// and ends when it becomes an output.
void mode_changed(int pin);
void detach_all();
void reset();  // for tests: every pin back to unset, no interrupt attached

}  // namespace vexo::pins

#endif
