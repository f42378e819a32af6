// GPIO 2 and 3 are the I2C bus's SDA and SCL (header pins 3 and 5), which
// the panel and the sensor talk over. A sketch that drives one as an output
// while the bus is in use breaks every transfer, on the kit as in the
// simulation: the pin calls and the bus each tell of their side here, and
// whichever comes second says so, once. Nothing is refused.
#ifndef VEXO_RUNTIME_I2C_LINES_H
#define VEXO_RUNTIME_I2C_LINES_H

namespace vexo::i2c_lines {

constexpr int sda_gpio = 2, scl_gpio = 3;

// pinMode(gpio, OUTPUT), by the call named.
void made_output(const char *call, int gpio);
// The bus is opened for the panel or the sensor.
void bus_in_use();

}  // namespace vexo::i2c_lines

#endif
