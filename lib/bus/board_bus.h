// The bus as the library's drivers see it: the board's bus, with every
// transfer charged in board time at the bus clock and logged to the message log.
#ifndef VEXO_BUS_BOARD_BUS_H
#define VEXO_BUS_BOARD_BUS_H

#include <string>

#include "bus/i2c_bus.h"

namespace vexo::bus {

// The bus of the board of the run in use; nullptr when it cannot be opened
// (the board has said why). Later calls try again.
I2cBus *board_bus();

// The bus clock transfers are charged at (100 kHz until set).
void set_clock_hz(uint32_t hz);

}  // namespace vexo::bus

#endif
