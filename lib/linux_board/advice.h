// What the Linux board tells a user who may not open a device.
#ifndef VEXO_LINUX_BOARD_ADVICE_H
#define VEXO_LINUX_BOARD_ADVICE_H

#include <string>

#include "linux_board/syscalls.h"

namespace vexo::linux_board {

// Raspberry Pi OS gives the GPIO and I2C devices to the groups gpio and i2c.
std::string join_group(const std::string &group);

// Why the device at path, which belongs to group on Raspberry Pi OS, could
// not be opened, and what to do: join the group, or, for a user in it
// already, who the device belongs to and with what mode.
std::string no_permission(Syscalls &sys, const std::string &path, const std::string &group);

}  // namespace vexo::linux_board

#endif
