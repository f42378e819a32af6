// The real kit on a Raspberry Pi: GPIO through the kernel's character
// device, I2C through i2c-dev.
#ifndef VEXO_LINUX_LINUX_BOARD_H
#define VEXO_LINUX_LINUX_BOARD_H

#include <memory>
#include <string>

#include "runtime/board.h"
#include "runtime/config.h"

namespace vexo::linux_board {

class Syscalls;

// nullptr and *error set when the board cannot be used at all.
std::unique_ptr<Board> make(const Config &config, std::string *error);
// The same board over other system calls (the tests' stand-in kernel).
std::unique_ptr<Board> make(const Config &config, Syscalls &sys, std::string *error);

// True when the device tree says this machine is a Raspberry Pi.
bool is_raspberry_pi();
bool is_raspberry_pi(Syscalls &sys);

}  // namespace vexo::linux_board

#endif
