// The SHT2x humidity and temperature sensor (SHT20, SHT21, SHT25) over the
// bus seam: one measurement in no-hold mode, its checksum and its formula.
#ifndef VEXO_DEVICES_SHT2X_DRIVER_H
#define VEXO_DEVICES_SHT2X_DRIVER_H

#include <stddef.h>
#include <stdint.h>

#include "bus/i2c_bus.h"
#include "datasheets/sht2x.h"

namespace vexo::sht2x {

enum class Measurement { humidity, temperature };

enum class Failure {
  none,
  no_answer,     // the command was not acknowledged
  bus_error,     // the bus itself failed
  never_ended,   // the result was not ready within the longest conversion time
  bad_checksum,  // the answer does not match its CRC
  wrong_status,  // the status bits name the other measurement
};

// What a failure looks like in a message: "no answer", ...
const char *describe(Failure failure);

// Triggers one measurement at address, waits for it in board time and
// checks it; *ticks gets the 16-bit signal with the status bits cleared.
Failure measure(bus::I2cBus &bus, uint8_t address, Measurement what, uint16_t *ticks);

// The datasheet's conversions of a signal S with its status bits cleared
// (crc8 and the formulas themselves are in datasheets/sht2x.h).
float humidity_of(uint16_t ticks);     // percent relative humidity
float temperature_of(uint16_t ticks);  // degrees Celsius

}  // namespace vexo::sht2x

#endif
