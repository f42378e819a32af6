#include "linux_board/gpio_lines.h"

#include <errno.h>
#include <fcntl.h>
#include <linux/gpio.h>
#include <string.h>

#include <utility>

#include "linux_board/advice.h"
#include "runtime/log.h"

namespace vexo::linux_board {
namespace {

constexpr char consumer[] = "libVexoDuino";

// The pin controllers of the Pi 1 to 3 and Zero, the Pi 4, and the Pi 5.
const char *const header_chip_labels[] = {"pinctrl-bcm2835", "pinctrl-bcm2711", "pinctrl-rp1"};

std::string text_of(const char *field, size_t size) { return std::string(field, strnlen(field, size)); }

bool is_header_label(const std::string &label) {
  for (const char *l : header_chip_labels)
    if (label == l) return true;
  return false;
}

// The configuration of a one-line request. An output starts low, so that an
// LED never flashes on before its first write.
gpio_v2_line_config line_config(uint64_t flags) {
  gpio_v2_line_config config;
  memset(&config, 0, sizeof config);  // the kernel refuses non-zero padding
  config.flags = flags;
  if (flags & GPIO_V2_LINE_FLAG_OUTPUT) {
    config.num_attrs = 1;
    config.attrs[0].attr.id = GPIO_V2_LINE_ATTR_ID_OUTPUT_VALUES;
    config.attrs[0].attr.values = 0;
    config.attrs[0].mask = 1;  // the request's only line
  }
  return config;
}

// Why the chip at path cannot be opened, and what to do; chosen when the
// path came from VEXO_GPIOCHIP.
std::string open_problem(Syscalls &sys, const std::string &path, int error, bool chosen) {
  if (error == ENOENT && !chosen)
    return "no GPIO chip " + path + "; without GPIO hardware, VEXO_BOARD=sim runs the simulated board";
  if (error == ENOENT) return "no GPIO chip " + path + " (VEXO_GPIOCHIP); ls /dev/gpiochip* shows the chips there are";
  if (error == EACCES || error == EPERM) return no_permission(sys, path, "gpio");
  if (chosen)
    return "cannot open " + path + " (VEXO_GPIOCHIP): " + strerror(error) +
           "; VEXO_GPIOCHIP should name a /dev/gpiochipN";
  return "cannot open " + path + ": " + strerror(error);
}

}  // namespace

std::string header_chip(Syscalls &sys) {
  for (const std::string &name : sys.list_directory("/dev")) {
    if (name.compare(0, 8, "gpiochip") != 0) continue;
    std::string path = "/dev/" + name;
    int fd = sys.open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) continue;
    gpiochip_info info;
    memset(&info, 0, sizeof info);
    bool named = sys.ioctl(fd, GPIO_GET_CHIPINFO_IOCTL, &info) == 0;
    sys.close(fd);
    if (named && is_header_label(text_of(info.label, sizeof info.label))) return path;
  }
  return "/dev/gpiochip0";
}

GpioLines::GpioLines(Syscalls &sys, std::string chip_path) : sys_(sys), chip_path_(std::move(chip_path)) {
  for (int &fd : line_fd_) fd = -1;
}

GpioLines::~GpioLines() {
  for (int fd : line_fd_)
    if (fd >= 0) sys_.close(fd);
  if (chip_fd_ >= 0) sys_.close(chip_fd_);
}

void GpioLines::report(int gpio, const std::string &problem) {
  if (reported_[gpio]) return;
  reported_[gpio] = true;
  log_line("GPIO %d: %s", gpio, problem.c_str());
}

// Opens the chip on first use. A chip that cannot be had is said once, as
// it is one fault however many pins the sketch uses.
bool GpioLines::chip_ready() {
  if (!chip_tried_) {
    open_chip();
    if (chip_fd_ < 0) log_line("%s", chip_problem_.c_str());
  }
  return chip_fd_ >= 0;
}

void GpioLines::open_chip() {
  chip_tried_ = true;
  bool chosen = !chip_path_.empty();
  if (!chosen) chip_path_ = header_chip(sys_);
  chip_fd_ = sys_.open(chip_path_.c_str(), O_RDWR | O_CLOEXEC);
  if (chip_fd_ < 0) {
    chip_problem_ = open_problem(sys_, chip_path_, errno, chosen);
    return;
  }
  gpiochip_info info;
  memset(&info, 0, sizeof info);
  if (sys_.ioctl(chip_fd_, GPIO_GET_CHIPINFO_IOCTL, &info) < 0) {
    chip_problem_ = chip_path_ + " is not a GPIO chip (" + strerror(errno) +
                    "); VEXO_GPIOCHIP should name a /dev/gpiochipN";
    sys_.close(chip_fd_);
    chip_fd_ = -1;
    return;
  }
  chip_label_ = text_of(info.label, sizeof info.label);
  chip_lines_ = info.lines;
}

// Requests the line with flags (0 for "as it is"); false when it was
// refused, which has been reported.
bool GpioLines::request(int gpio, uint64_t flags) {
  if (!chip_ready()) return false;
  if ((uint32_t)gpio >= chip_lines_) {
    report(gpio, chip_path_ + " (" + chip_label_ + ") has no line " + std::to_string(gpio) + ", only " +
                     std::to_string(chip_lines_) + "; VEXO_GPIOCHIP chooses another chip");
    return false;
  }
  gpio_v2_line_request request;
  memset(&request, 0, sizeof request);
  request.offsets[0] = (uint32_t)gpio;
  request.num_lines = 1;
  memcpy(request.consumer, consumer, sizeof consumer);
  request.config = line_config(flags);
  if (sys_.ioctl(chip_fd_, GPIO_V2_GET_LINE_IOCTL, &request) == 0) {
    line_fd_[gpio] = request.fd;
    return true;
  }
  int error = errno;
  if (error == EBUSY) {
    gpio_v2_line_info info;
    memset(&info, 0, sizeof info);
    info.offset = (uint32_t)gpio;
    std::string holder;
    if (sys_.ioctl(chip_fd_, GPIO_V2_GET_LINEINFO_IOCTL, &info) == 0)
      holder = text_of(info.consumer, sizeof info.consumer);
    // A program that holds one of the sketch's pins mostly holds its others
    // too (another chaser holds all six): the line naming it is said once.
    if (!holder.empty() && !holders_said_.insert(holder).second) {
      reported_[gpio] = true;
      return false;
    }
    report(gpio, "in use by " + (holder.empty() ? "another program or driver" : "\"" + holder + "\"") +
                     "; stop that program, or turn off what claims the pin (an overlay, SPI), and run again");
  } else if (error == EACCES || error == EPERM) {
    report(gpio, "no permission to use the line; " + join_group("gpio"));
  } else {
    report(gpio, std::string("the kernel refused the line: ") + strerror(error));
  }
  return false;
}

void GpioLines::set_mode(int gpio, int mode) {
  if (gpio < 0 || gpio >= pins::gpio_count) return;
  bool output = mode == 1;
  uint64_t flags = output ? GPIO_V2_LINE_FLAG_OUTPUT : GPIO_V2_LINE_FLAG_INPUT;
  if (line_fd_[gpio] < 0) {
    output_[gpio] = request(gpio, flags) && output;
    return;
  }
  // An output made an output again keeps its level: a new configuration
  // would drive it low.
  if (output && output_[gpio]) return;
  gpio_v2_line_config config = line_config(flags);
  if (sys_.ioctl(line_fd_[gpio], GPIO_V2_LINE_SET_CONFIG_IOCTL, &config) < 0) {
    report(gpio, std::string("changing the mode failed: ") + strerror(errno));
    return;
  }
  output_[gpio] = output;
}

void GpioLines::write(int gpio, bool high) {
  if (gpio < 0 || gpio >= pins::gpio_count || line_fd_[gpio] < 0) return;
  gpio_v2_line_values values;
  values.bits = high ? 1 : 0;
  values.mask = 1;
  if (sys_.ioctl(line_fd_[gpio], GPIO_V2_LINE_SET_VALUES_IOCTL, &values) < 0)
    report(gpio, std::string("setting the level failed: ") + strerror(errno));
}

// A pin read before any pinMode is requested as it is, so reading it does
// not change its direction.
bool GpioLines::read(int gpio) {
  if (gpio < 0 || gpio >= pins::gpio_count) return false;
  if (line_fd_[gpio] < 0 && !request(gpio, 0)) return false;
  gpio_v2_line_values values;
  values.bits = 0;
  values.mask = 1;
  if (sys_.ioctl(line_fd_[gpio], GPIO_V2_LINE_GET_VALUES_IOCTL, &values) < 0) {
    report(gpio, std::string("reading the level failed: ") + strerror(errno));
    return false;
  }
  return values.bits & 1;
}

}  // namespace vexo::linux_board
