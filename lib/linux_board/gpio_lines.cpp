#include "linux_board/gpio_lines.h"

#include <errno.h>
#include <fcntl.h>
#include <linux/gpio.h>
#include <poll.h>
#include <string.h>
#include <time.h>

#include <algorithm>

#include <utility>

#include "linux_board/advice.h"
#include "runtime/clock.h"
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

// Requests the line with flags (0 for "as it is"), or changes the
// configuration of the request that holds it. 0 when done; the errno the
// kernel refused it with; or -1 when the chip cannot serve the line at
// all, which has been reported.
int GpioLines::configure(int gpio, uint64_t flags) {
  gpio_v2_line_config config = line_config(flags);
  if (line_fd_[gpio] >= 0) return sys_.ioctl(line_fd_[gpio], GPIO_V2_LINE_SET_CONFIG_IOCTL, &config) == 0 ? 0 : errno;
  if (!chip_ready()) return -1;
  if ((uint32_t)gpio >= chip_lines_) {
    report(gpio, chip_path_ + " (" + chip_label_ + ") has no line " + std::to_string(gpio) + ", only " +
                     std::to_string(chip_lines_) + "; VEXO_GPIOCHIP chooses another chip");
    return -1;
  }
  gpio_v2_line_request request;
  memset(&request, 0, sizeof request);
  request.offsets[0] = (uint32_t)gpio;
  request.num_lines = 1;
  memcpy(request.consumer, consumer, sizeof consumer);
  request.config = config;
  if (sys_.ioctl(chip_fd_, GPIO_V2_GET_LINE_IOCTL, &request) != 0) return errno;
  line_fd_[gpio] = request.fd;
  return 0;
}

// As configure(), with what a refusal means said; a pull the chip cannot
// make is said once and the line taken without it. False when refused.
bool GpioLines::take(int gpio, uint64_t flags) {
  bool held = line_fd_[gpio] >= 0;
  int error = configure(gpio, flags);
  const uint64_t bias = flags & (GPIO_V2_LINE_FLAG_BIAS_PULL_UP | GPIO_V2_LINE_FLAG_BIAS_PULL_DOWN);
  // The kernel answers EINVAL or EOPNOTSUPP (or its own ENOTSUPP, 524)
  // for a configuration the chip's driver does not have.
  if (bias && (error == EINVAL || error == EOPNOTSUPP || error == 524)) {
    if (!bias_reported_[gpio]) {
      bias_reported_[gpio] = true;
      log_line("GPIO %d: %s (%s) cannot pull the pin %s; it reads what the circuit drives, and an open "
               "button floats (wire a resistor to %s)",
               gpio, chip_path_.c_str(), chip_label_.c_str(), bias & GPIO_V2_LINE_FLAG_BIAS_PULL_UP ? "up" : "down",
               bias & GPIO_V2_LINE_FLAG_BIAS_PULL_UP ? "3V3" : "GND");
    }
    flags &= ~bias;
    error = configure(gpio, flags);
  }
  if (error == 0) {
    flags_[gpio] = flags;
    return true;
  }
  if (error < 0) return false;
  if (held) report(gpio, std::string("changing the mode failed: ") + strerror(error));
  else if (error == EBUSY) {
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

// INPUT leaves the pin's pull as it is (the Pi sets one for every pin at
// power-on), unless this run put one on it: the kernel keeps a pull that a
// new configuration does not name, so INPUT turns it off. INPUT_PULLUP and
// INPUT_PULLDOWN ask the kernel for theirs.
void GpioLines::set_mode(int gpio, int mode) {
  if (gpio < 0 || gpio >= pins::gpio_count) return;
  bool output = mode == 1;
  // An output made an output again keeps its level: a new configuration
  // would drive it low.
  if (output && output_[gpio]) return;
  uint64_t flags = output ? GPIO_V2_LINE_FLAG_OUTPUT : GPIO_V2_LINE_FLAG_INPUT;
  if (mode == 2) flags |= GPIO_V2_LINE_FLAG_BIAS_PULL_UP;
  if (mode == 3) flags |= GPIO_V2_LINE_FLAG_BIAS_PULL_DOWN;
  const uint64_t pulls = GPIO_V2_LINE_FLAG_BIAS_PULL_UP | GPIO_V2_LINE_FLAG_BIAS_PULL_DOWN;
  if (mode == 0 && (flags_[gpio] & pulls)) flags |= GPIO_V2_LINE_FLAG_BIAS_DISABLED;
  edges_[gpio] = Board::no_edges;
  if (take(gpio, flags)) output_[gpio] = output;
}

void GpioLines::set_edges(int gpio, Board::Edges edges) {
  if (gpio < 0 || gpio >= pins::gpio_count || line_fd_[gpio] < 0 || output_[gpio]) return;
  uint64_t flags = flags_[gpio] & ~(uint64_t)(GPIO_V2_LINE_FLAG_EDGE_RISING | GPIO_V2_LINE_FLAG_EDGE_FALLING);
  if (edges & Board::rising) flags |= GPIO_V2_LINE_FLAG_EDGE_RISING;
  if (edges & Board::falling) flags |= GPIO_V2_LINE_FLAG_EDGE_FALLING;
  if (take(gpio, flags)) {
    edges_[gpio] = edges;
    next_seqno_[gpio] = 0;
  }
}

// The lines that watch edges, as poll() takes them.
size_t GpioLines::watched(pollfd *fds, int *gpios) const {
  size_t n = 0;
  for (int gpio = 0; gpio < pins::gpio_count; ++gpio) {
    if (edges_[gpio] == Board::no_edges) continue;
    fds[n] = {line_fd_[gpio], POLLIN, 0};
    gpios[n++] = gpio;
  }
  return n;
}

// Every event the kernel holds, in the order of its timestamps. Events the
// kernel had to drop (its buffer was full) show as a gap in the line's
// sequence numbers, and are counted as edges of the same kind.
void GpioLines::take_edges(std::vector<Board::Edge> *edges) {
  pollfd fds[pins::gpio_count];
  int gpios[pins::gpio_count];
  size_t n = watched(fds, gpios);
  if (n == 0 || sys_.poll(fds, n, 0) <= 0) return;
  size_t first = edges->size();
  // The kernel stamps events on CLOCK_MONOTONIC; board time is that clock
  // less the moment the run began (on the virtual clock, an edge is seen now).
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  int64_t board_minus_monotonic = (int64_t)clock::now_ns() - ((int64_t)ts.tv_sec * 1000000000 + ts.tv_nsec);
  for (size_t i = 0; i < n; ++i) {
    if (!(fds[i].revents & POLLIN)) continue;
    gpio_v2_line_event events[16];
    long got = sys_.read(fds[i].fd, events, sizeof events);
    for (long e = 0; e < got / (long)sizeof events[0]; ++e) {
      const gpio_v2_line_event &event = events[e];
      uint64_t at_ns = clock::is_virtual() ? clock::now_ns()
                                           : (uint64_t)std::max<int64_t>(0, (int64_t)event.timestamp_ns + board_minus_monotonic);
      bool rising = event.id == GPIO_V2_LINE_EVENT_RISING_EDGE;
      uint32_t &next = next_seqno_[gpios[i]];
      for (uint32_t lost = next && event.line_seqno > next ? event.line_seqno - next : 0; lost > 0; --lost)
        edges->push_back({gpios[i], rising, at_ns});
      next = event.line_seqno + 1;
      edges->push_back({gpios[i], rising, at_ns});
    }
  }
  std::stable_sort(edges->begin() + (long)first, edges->end(),
                   [](const Board::Edge &a, const Board::Edge &b) { return a.at_ns < b.at_ns; });
}

bool GpioLines::wait_for_edge(uint64_t ns) {
  pollfd fds[pins::gpio_count];
  int gpios[pins::gpio_count];
  size_t n = watched(fds, gpios);
  if (n == 0) return false;
  sys_.poll(fds, n, (int64_t)ns);
  return true;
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
  if (line_fd_[gpio] < 0 && !take(gpio, 0)) return false;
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
