// What the pin calls know of the pins, for the boards and the tests.
#ifndef VEXO_PINS_PINS_H
#define VEXO_PINS_PINS_H

namespace vexo::pins {

constexpr int gpio_count = 28;  // GPIO 0 to 27 on the 40-pin header

bool valid(int pin);
bool is_output(int pin);
void reset();  // for tests: every pin back to unset

}  // namespace vexo::pins

#endif
