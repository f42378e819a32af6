// What the Linux board tells a user who may not open a device.
#ifndef VEXO_LINUX_BOARD_ADVICE_H
#define VEXO_LINUX_BOARD_ADVICE_H

#include <string>

namespace vexo::linux_board {

// Raspberry Pi OS gives the GPIO and I2C devices to the groups gpio and i2c.
inline std::string join_group(const std::string &group) {
  return "add your user to the " + group + " group: sudo usermod -aG " + group + " $USER, then log in again";
}

}  // namespace vexo::linux_board

#endif
