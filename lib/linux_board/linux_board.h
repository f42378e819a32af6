// The real kit on a Raspberry Pi: GPIO through the kernel's character
// device, I2C through i2c-dev.
#ifndef VEXO_LINUX_BOARD_LINUX_BOARD_H
#define VEXO_LINUX_BOARD_LINUX_BOARD_H

#include <memory>
#include <string>

#include "runtime/board.h"

namespace vexo::linux_board {

class Syscalls;

struct Settings {
  std::string gpiochip;  // the GPIO chip; empty: the one carrying the header
  std::string i2c_bus;   // the I2C bus; empty: /dev/i2c-1
};

// A part that cannot be had is said when it is first used, so the board
// itself can always be made.
std::unique_ptr<Board> make(const Settings &settings);
// The same board over other system calls (the tests' stand-in kernel).
std::unique_ptr<Board> make(const Settings &settings, Syscalls &sys);

// True when the device tree says this machine is a Raspberry Pi.
bool is_raspberry_pi();
bool is_raspberry_pi(Syscalls &sys);

}  // namespace vexo::linux_board

#endif
