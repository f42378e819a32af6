// The Linux board: pins on the header's GPIO chip, the bus on i2c-dev. A
// device that cannot be had is said once on stderr and the sketch goes on,
// so a kit with only some parts connected still runs.
#include "linux_board/linux_board.h"

#include <fcntl.h>
#include <string.h>

#include "linux_board/gpio_lines.h"
#include "linux_board/i2c_dev_bus.h"
#include "linux_board/pwm_outputs.h"
#include "linux_board/syscalls.h"
#include "runtime/log.h"

namespace vexo::linux_board {
namespace {

class LinuxBoard final : public Board {
public:
  LinuxBoard(Syscalls &sys, const Settings &settings)
      : sys_(sys), lines_(sys, settings.gpiochip),
        i2c_path_(settings.i2c_bus.empty() ? I2cDevBus::default_path : settings.i2c_bus) {}

  const char *name() const override { return "Linux"; }
  // An output made an output again keeps its PWM, as it keeps its level.
  void pin_mode(int gpio, int mode) override {
    if (mode == 1 && pwm_.running(gpio)) return;
    pwm_.stop(gpio);
    lines_.set_mode(gpio, mode);
  }
  void pin_write(int gpio, bool high) override {
    if (pwm_.running(gpio)) {
      pwm_.stop(gpio);
      lines_.set_mode(gpio, 1);  // a pin the SoC's PWM had is not a GPIO line yet
    }
    lines_.write(gpio, high);
  }
  void pin_pwm(int gpio, int duty) override { pwm_.set(gpio, duty); }
  bool pin_read(int gpio) override { return lines_.read(gpio); }
  void pin_edges(int gpio, Edges edges) override { lines_.set_edges(gpio, edges); }
  void take_edges(std::vector<Edge> *edges) override { lines_.take_edges(edges); }
  bool wait_for_edge(uint64_t ns) override { return lines_.wait_for_edge(ns); }

  // Tried again on every call until it opens, so that a bus turned on
  // while the sketch runs is found; the reason it cannot is said once.
  bus::I2cBus *i2c() override {
    if (!i2c_) {
      std::string problem;
      i2c_ = I2cDevBus::open(sys_, i2c_path_, &problem);
      if (!i2c_ && !i2c_reported_) {
        i2c_reported_ = true;
        log_line("%s", problem.c_str());
      }
    }
    return i2c_.get();
  }

private:
  Syscalls &sys_;
  GpioLines lines_;
  PwmOutputs pwm_{sys_, lines_};  // after lines_: its thread stops before the lines close
  std::string i2c_path_;
  std::unique_ptr<I2cDevBus> i2c_;
  bool i2c_reported_ = false;
};

// The first bytes of a small file; empty when it cannot be read.
std::string read_start(Syscalls &sys, const char *path) {
  int fd = sys.open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return "";
  char buffer[64];
  long n = sys.read(fd, buffer, sizeof buffer);
  sys.close(fd);
  return n > 0 ? std::string(buffer, (size_t)n) : "";
}

}  // namespace

std::unique_ptr<Board> make(const Settings &settings, Syscalls &sys) {
  return std::make_unique<LinuxBoard>(sys, settings);
}

std::unique_ptr<Board> make(const Settings &settings) { return make(settings, kernel()); }

bool is_raspberry_pi(Syscalls &sys) {
  // "Raspberry Pi 4 Model B Rev 1.4", NUL-terminated.
  const char prefix[] = "Raspberry Pi";
  for (const char *path : {"/proc/device-tree/model", "/sys/firmware/devicetree/base/model"}) {
    std::string model = read_start(sys, path);
    if (!model.empty()) return model.compare(0, strlen(prefix), prefix) == 0;
  }
  return false;
}

bool is_raspberry_pi() { return is_raspberry_pi(kernel()); }

}  // namespace vexo::linux_board
