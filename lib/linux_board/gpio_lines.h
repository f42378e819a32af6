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
#include <vector>

#include "linux_board/syscalls.h"
#include "pins/pins.h"
#include "runtime/board.h"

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
  // 0 input, 1 output: driven low, unless it is one already; 2 input with
  // the pull-up, 3 with the pull-down.
  void set_mode(int gpio, int mode);
  void write(int gpio, bool high);
  bool read(int gpio);

  // Edge detection on an input (the kernel's edge events).
  void set_edges(int gpio, Board::Edges edges);
  void take_edges(std::vector<Board::Edge> *edges);
  bool wait_for_edge(uint64_t ns);

  // The request that holds the line, or -1.
  int line_fd(int gpio) const { return gpio >= 0 && gpio < pins::gpio_count ? line_fd_[gpio] : -1; }

private:
  bool chip_ready();
  void open_chip();
  int configure(int gpio, uint64_t flags);
  bool take(int gpio, uint64_t flags);
  size_t watched(pollfd *fds, int *gpios) const;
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
  uint64_t flags_[pins::gpio_count] = {};  // of the line's request
  Board::Edges edges_[pins::gpio_count] = {};
  uint32_t next_seqno_[pins::gpio_count] = {};  // of the next edge event; 0 before the first
  bool bias_reported_[pins::gpio_count] = {};
  std::set<std::string> holders_said_;  // those named as holding a pin
};

}  // namespace vexo::linux_board

#endif
