// analogWrite on the Linux board. The SoC's PWM, through the kernel's sysfs
// interface (/sys/class/pwm), where the pin has one (GPIO 12, 13, 18, 19),
// the kernel offers it (a pwm overlay in config.txt) and the run has not
// taken the pin as a GPIO line (which hands the pin back from the PWM to
// GPIO until the next boot); else a PWM of the library's own, at the same
// 490.196 Hz, timed by a thread that writes the line's level through the
// character device. Which of the two a pin gets is said once.
#ifndef VEXO_LINUX_BOARD_PWM_OUTPUTS_H
#define VEXO_LINUX_BOARD_PWM_OUTPUTS_H

#include <stdint.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "linux_board/gpio_lines.h"
#include "linux_board/syscalls.h"
#include "pins/pins.h"
#include "pins/pwm_wave.h"

namespace vexo::linux_board {

class PwmOutputs {
public:
  static constexpr const char *sysfs = "/sys/class/pwm";

  PwmOutputs(Syscalls &sys, GpioLines &lines) : sys_(sys), lines_(lines) {}
  ~PwmOutputs();  // the thread, if any, stops
  PwmOutputs(const PwmOutputs &) = delete;
  PwmOutputs &operator=(const PwmOutputs &) = delete;

  // Duty 1 to 254 of 255; the pin becomes an output on the way.
  void set(int gpio, int duty);
  // Before anything else uses the pin: the PWM stops, the level it held
  // is the board's to set.
  void stop(int gpio);
  bool running(int gpio) const { return valid(gpio) && route_[gpio] != Route::none; }

private:
  enum class Route : uint8_t { none, hardware, software };
  static bool valid(int gpio) { return gpio >= 0 && gpio < pins::gpio_count; }

  // The pin's channel of the kernel's PWM ("/sys/class/pwm/pwmchip0/pwm1"
  // made ready), or "" with *why_not.
  std::string hardware_channel(int gpio, std::string *why_not);
  bool write_attribute(const std::string &path, const std::string &text, int *error);
  void start_software(int gpio);
  void run();  // the software PWM's thread

  Syscalls &sys_;
  GpioLines &lines_;
  Route route_[pins::gpio_count] = {};
  std::string channel_[pins::gpio_count];  // a hardware route's
  bool said_[pins::gpio_count] = {};

  // Shared with the thread.
  std::mutex mutex_;
  std::condition_variable changed_;
  std::thread thread_;
  bool stopping_ = false;
  pins::PwmWave wave_[pins::gpio_count];  // on CLOCK_MONOTONIC; off when not pulsed by the thread
  int fd_[pins::gpio_count] = {};          // the line's request
  int written_[pins::gpio_count] = {};     // the level last written, -1 for none yet
};

}  // namespace vexo::linux_board

#endif
