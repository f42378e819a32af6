// The header's GPIO lines through the kernel's GPIO character device
// (uapi v2, kernel 5.10 and later).
//
// Each pin is a line request of its own, with its own file descriptor: a
// pin that cannot be had (busy, missing) leaves the others working, and a
// mode change touches that pin alone. The lines stay held, at the level last
// written, until the process ends; then the kernel releases them (what a
// released line does depends on the kernel: Raspberry Pi OS leaves an
// output driving its last level, a mainline kernel makes it an input).
#ifndef VEXO_LINUX_BOARD_GPIO_LINES_H
#define VEXO_LINUX_BOARD_GPIO_LINES_H

#include <stdint.h>

#include <set>
#include <string>

#include "linux_board/syscalls.h"
#include "pins/pins.h"

namespace vexo::linux_board {

// The gpiochip carrying the 40-pin header: the one whose label names a
// Raspberry Pi's pin controller, else /dev/gpiochip0.
std::string header_chip(Syscalls &sys);

class GpioLines {
public:
  // chip_path: the chip to use, or empty for header_chip().
  GpioLines(Syscalls &sys, std::string chip_path);
  ~GpioLines();
  GpioLines(const GpioLines &) = delete;
  GpioLines &operator=(const GpioLines &) = delete;

  // A pin that cannot be set up is reported once, on stderr, and from then
  // on its calls do nothing (reads give low); a chip that cannot be had is
  // reported once for all pins.
  void set_mode(int gpio, int mode);  // 0 input, 1 output: driven low, unless it is one already
  void write(int gpio, bool high);
  bool read(int gpio);

private:
  bool chip_ready();
  void open_chip();
  bool request(int gpio, uint64_t flags);
  void report(int gpio, const std::string &problem);

  Syscalls &sys_;
  std::string chip_path_;
  bool chip_tried_ = false;
  int chip_fd_ = -1;
  std::string chip_problem_;  // why the chip cannot be used
  std::string chip_label_;
  uint32_t chip_lines_ = 0;
  int line_fd_[pins::gpio_count];
  bool output_[pins::gpio_count] = {};  // held, and configured as an output
  bool reported_[pins::gpio_count] = {};
  std::set<std::string> holders_said_;  // those named as holding a pin
};

}  // namespace vexo::linux_board

#endif
