// The bus that Wire.begin() opened, for drivers that read through Wire
// without tracing calls of their own; nullptr before Wire.begin(), and
// while the board's bus cannot be opened (each call tries again).
#ifndef VEXO_BUS_WIRE_H
#define VEXO_BUS_WIRE_H

#include "bus/i2c_bus.h"

namespace vexo::bus {
I2cBus *wire_bus();
bool wire_begun();  // Wire.begin() called, and no Wire.end() since
}

#endif
