// A stand-in for the kernel behind the Linux board's system-call seam: GPIO
// chips of the character device (uapi v2), i2c-dev adapters and plain files.
// It follows the kernel's userspace API documentation (gpio/chardev,
// i2c/dev-interface): requests are checked as the kernel checks them and
// refused with the errno it gives, and the state a test asks about (a line's
// direction and level, the messages on a bus) is kept where it can be seen.
#ifndef VEXO_TESTS_LINUX_FAKE_KERNEL_H
#define VEXO_TESTS_LINUX_FAKE_KERNEL_H

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <unistd.h>
#include <linux/gpio.h>
#include <linux/i2c-dev.h>
#include <linux/i2c.h>
#include <stdint.h>
#include <string.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "linux_board/syscalls.h"
#include "runtime/clock.h"
#include "sim/i2c_emul.h"

namespace fake {

// A device on an adapter, at board time: the stand-in kernel keeps none,
// and a sensor converting needs it.
class OnBoardTime final : public vexo::sim::I2cEmulator {
public:
  explicit OnBoardTime(vexo::sim::I2cEmulator &device) : device_(device) {}
  vexo::bus::I2cResult transfer(vexo::bus::I2cMessage *messages, size_t count, uint64_t,
                                uint64_t *stretch_ns) override {
    return device_.transfer(messages, count, vexo::clock::now_ns(), stretch_ns);
  }

private:
  vexo::sim::I2cEmulator &device_;
};

struct GpioLine {
  bool requested = false;  // by the program under test
  bool output = false;
  bool level = false;           // driven, or seen at the pin when an input
  std::string holder;           // another consumer that holds it
  uint64_t flags = 0;           // of the configuration the line has now
  std::vector<gpio_v2_line_event> events;  // waiting to be read
  uint32_t seqno = 0;           // of the last edge event
};

struct GpioChip {
  std::string label;
  int bias_refused_with = 0;  // errno for a pull-up or pull-down the driver cannot make; 0: it can
  std::vector<GpioLine> lines;
  std::vector<gpio_v2_line_request> requests;  // as they arrived
};

struct I2cMessageSeen {
  uint16_t addr, flags;
  std::vector<uint8_t> bytes;  // written, or read back
};

struct I2cAdapter {
  unsigned long functions = I2C_FUNC_I2C | I2C_FUNC_SMBUS_EMUL;
  size_t max_write = 0;  // an adapter quirk: longer writes refused; 0 for none
  int fail_with = 0;     // errno for every transfer, 0 for none
  std::map<uint16_t, vexo::sim::I2cEmulator *> devices;
  std::vector<std::vector<I2cMessageSeen>> transfers;  // those that reached the bus
};

class Kernel final : public vexo::linux_board::Syscalls {
public:
  std::map<std::string, GpioChip> chips;
  std::map<std::string, I2cAdapter> adapters;
  std::map<std::string, std::string> files;   // path to contents
  std::map<std::string, int> refused;         // path to the errno open gives
  std::map<std::string, Access> access;       // path to its owner, group and mode
  std::vector<std::string> groups;            // those the process is in
  std::vector<gpio_v2_line_config> configs;   // GPIO_V2_LINE_SET_CONFIG_IOCTL, as they arrived
  std::vector<gpio_v2_line_values> set_values;

  GpioChip &add_chip(const std::string &path, const std::string &label, unsigned lines) {
    GpioChip &chip = chips[path];
    chip.label = label;
    chip.lines.assign(lines, GpioLine());
    return chip;
  }

  GpioLine &line(const std::string &chip, unsigned offset) { return chips.at(chip).lines.at(offset); }

  // The level at an input's pin changes: an edge event is queued when the
  // line's configuration asks for that edge, as the kernel's edge detector
  // does, stamped with timestamp_ns.
  void drive(const std::string &chip, unsigned offset, bool level, uint64_t timestamp_ns = 0) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    GpioLine &l = line(chip, offset);
    if (l.output || l.level == level) return;
    l.level = level;
    uint64_t wanted = level ? GPIO_V2_LINE_FLAG_EDGE_RISING : GPIO_V2_LINE_FLAG_EDGE_FALLING;
    if (!l.requested || !(l.flags & wanted)) return;
    gpio_v2_line_event event;
    memset(&event, 0, sizeof event);
    event.timestamp_ns = timestamp_ns;
    event.id = level ? GPIO_V2_LINE_EVENT_RISING_EDGE : GPIO_V2_LINE_EVENT_FALLING_EDGE;
    event.offset = offset;
    event.seqno = event.line_seqno = ++l.seqno;
    l.events.push_back(event);
  }
  // Held while a test looks at what a thread of the board changes.
  std::recursive_mutex &lock() { return mutex_; }
  // Writes to files, as they arrived: path and text.
  std::vector<std::pair<std::string, std::string>> writes;
  size_t open_count() const { return open_.size(); }

  int open(const char *path, int) override {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    auto refusal = refused.find(path);
    if (refusal != refused.end()) return fail(refusal->second);
    Open o;
    o.path = path;
    if (chips.count(path)) o.kind = Open::chip;
    else if (adapters.count(path)) o.kind = Open::adapter;
    else if (files.count(path)) o.kind = Open::file;
    else return fail(ENOENT);
    return add(o);
  }

  int close(int fd) override {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    auto o = open_.find(fd);
    if (o == open_.end()) return fail(EBADF);
    if (o->second.kind == Open::line) chips[o->second.path].lines[o->second.offset].requested = false;
    open_.erase(o);
    return 0;
  }

  long read(int fd, void *buffer, size_t length) override {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    auto o = open_.find(fd);
    if (o == open_.end()) return fail(EBADF);
    if (o->second.kind == Open::line) return read_events(chips[o->second.path].lines[o->second.offset], buffer, length);
    if (o->second.kind != Open::file) return fail(EINVAL);
    const std::string &text = files[o->second.path];
    size_t n = text.size() - o->second.position < length ? text.size() - o->second.position : length;
    memcpy(buffer, text.data() + o->second.position, n);
    o->second.position += n;
    return (long)n;
  }

  // Files take what is written as their whole new text. Exporting a PWM
  // channel makes its attributes, as the kernel's sysfs interface does.
  long write(int fd, const void *buffer, size_t length) override {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    auto o = open_.find(fd);
    if (o == open_.end()) return fail(EBADF);
    if (o->second.kind != Open::file) return fail(EINVAL);
    std::string text(static_cast<const char *>(buffer), length), path = o->second.path;
    writes.push_back({path, text});
    files[path] = text;
    const std::string exporting = "/export";
    if (path.size() > exporting.size() && path.compare(path.size() - exporting.size(), exporting.size(), exporting) == 0) {
      std::string channel = path.substr(0, path.size() - exporting.size()) + "/pwm" + std::to_string(atoi(text.c_str()));
      for (const char *attribute : {"/period", "/duty_cycle", "/enable"})
        if (!files.count(channel + attribute)) files[channel + attribute] = "0\n";
    }
    return (long)length;
  }

  // Never waits: what is ready is ready now.
  int poll(pollfd *fds, size_t count, int64_t) override {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    int ready = 0;
    for (size_t i = 0; i < count; ++i) {
      fds[i].revents = 0;
      auto o = open_.find(fds[i].fd);
      if (o == open_.end()) fds[i].revents = POLLNVAL;
      else if (o->second.kind == Open::line && !chips[o->second.path].lines[o->second.offset].events.empty())
        fds[i].revents = POLLIN;
      if (fds[i].revents) ++ready;
    }
    return ready;
  }

  std::vector<std::string> list_directory(const char *path) override {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    std::string folder = std::string(path) + "/";
    std::vector<std::string> names = {".", ".."};
    // A deeper path names the folder it lies in, once.
    auto add_names = [&](const auto &table) {
      for (const auto &entry : table) {
        if (entry.first.compare(0, folder.size(), folder) != 0) continue;
        std::string name = entry.first.substr(folder.size());
        name = name.substr(0, name.find('/'));
        if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
      }
    };
    add_names(chips);
    add_names(adapters);
    add_names(files);
    return names;
  }

  bool access_of(const char *path, Access *out) override {
    auto a = access.find(path);
    if (a == access.end()) return false;
    *out = a->second;
    return true;
  }

  bool in_group(const char *name) override {
    for (const std::string &g : groups)
      if (g == name) return true;
    return false;
  }

  int ioctl(int fd, unsigned long request, void *arg) override {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    auto o = open_.find(fd);
    if (o == open_.end()) return fail(EBADF);
    switch (o->second.kind) {
      case Open::chip: return chip_ioctl(o->second.path, request, arg);
      case Open::line: return line_ioctl(o->second, request, arg);
      case Open::adapter: return adapter_ioctl(adapters[o->second.path], request, arg);
      default: return fail(ENOTTY);
    }
  }

private:
  struct Open {
    enum Kind { chip, line, adapter, file } kind = file;
    std::string path;
    unsigned offset = 0;  // a line's
    size_t position = 0;  // a file's
  };
  std::map<int, Open> open_;
  int next_fd_ = 100;
  std::recursive_mutex mutex_;  // a software PWM writes from a thread of its own

  // Whole events, as many as fit; EAGAIN when none waits (the board reads
  // only after poll says one does).
  static long read_events(GpioLine &line, void *buffer, size_t length) {
    size_t n = length / sizeof(gpio_v2_line_event);
    if (n > line.events.size()) n = line.events.size();
    if (n == 0) return fail(EAGAIN);
    memcpy(buffer, line.events.data(), n * sizeof(gpio_v2_line_event));
    line.events.erase(line.events.begin(), line.events.begin() + (long)n);
    return (long)(n * sizeof(gpio_v2_line_event));
  }
  static bool biased(const gpio_v2_line_config &config) {
    return config.flags & (GPIO_V2_LINE_FLAG_BIAS_PULL_UP | GPIO_V2_LINE_FLAG_BIAS_PULL_DOWN);
  }

  static int fail(int error) {
    errno = error;
    return -1;
  }
  int add(const Open &o) {
    open_[next_fd_] = o;
    return next_fd_++;
  }
  template <typename T>
  static bool zero(const T &padding) {
    for (size_t i = 0; i < sizeof padding; ++i)
      if (reinterpret_cast<const unsigned char *>(&padding)[i]) return false;
    return true;
  }

  // gpio_v2_line_flags_validate(): one direction at most; edges need input;
  // drive and bias need a direction.
  static bool valid_flags(uint64_t flags) {
    const uint64_t in = GPIO_V2_LINE_FLAG_INPUT, out = GPIO_V2_LINE_FLAG_OUTPUT;
    if ((flags & in) && (flags & out)) return false;
    if ((flags & (GPIO_V2_LINE_FLAG_EDGE_RISING | GPIO_V2_LINE_FLAG_EDGE_FALLING)) && !(flags & in)) return false;
    if ((flags & (GPIO_V2_LINE_FLAG_OPEN_DRAIN | GPIO_V2_LINE_FLAG_OPEN_SOURCE)) && !(flags & out)) return false;
    if ((flags & (GPIO_V2_LINE_FLAG_BIAS_PULL_UP | GPIO_V2_LINE_FLAG_BIAS_PULL_DOWN |
                  GPIO_V2_LINE_FLAG_BIAS_DISABLED)) &&
        !(flags & (in | out)))
      return false;
    const uint64_t known = GPIO_V2_LINE_FLAG_ACTIVE_LOW | in | out | GPIO_V2_LINE_FLAG_EDGE_RISING |
                           GPIO_V2_LINE_FLAG_EDGE_FALLING | GPIO_V2_LINE_FLAG_OPEN_DRAIN |
                           GPIO_V2_LINE_FLAG_OPEN_SOURCE | GPIO_V2_LINE_FLAG_BIAS_PULL_UP |
                           GPIO_V2_LINE_FLAG_BIAS_PULL_DOWN | GPIO_V2_LINE_FLAG_BIAS_DISABLED;
    return (flags & ~known) == 0;
  }
  static bool valid_config(const gpio_v2_line_config &config) {
    if (config.num_attrs > GPIO_V2_LINE_NUM_ATTRS_MAX || !zero(config.padding)) return false;
    for (unsigned i = 0; i < config.num_attrs; ++i)
      if (config.attrs[i].attr.id == GPIO_V2_LINE_ATTR_ID_FLAGS && !valid_flags(config.attrs[i].attr.flags))
        return false;
    return valid_flags(config.flags);
  }
  // The value line i of a request starts with: an output-values attribute
  // whose mask holds i, else low.
  static bool output_value(const gpio_v2_line_config &config, unsigned i) {
    for (unsigned a = 0; a < config.num_attrs; ++a)
      if (config.attrs[a].attr.id == GPIO_V2_LINE_ATTR_ID_OUTPUT_VALUES && (config.attrs[a].mask >> i & 1))
        return config.attrs[a].attr.values >> i & 1;
    return false;
  }
  static void apply(const gpio_v2_line_config &config, GpioLine &line) {
    line.flags = config.flags;
    if (config.flags & GPIO_V2_LINE_FLAG_OUTPUT) {
      line.output = true;
      line.level = output_value(config, 0);
    } else if (config.flags & GPIO_V2_LINE_FLAG_INPUT) {
      line.output = false;
    }
  }

  int chip_ioctl(const std::string &path, unsigned long request, void *arg) {
    GpioChip &chip = chips[path];
    if (request == GPIO_GET_CHIPINFO_IOCTL) {
      gpiochip_info *info = static_cast<gpiochip_info *>(arg);
      memset(info, 0, sizeof *info);
      strncpy(info->name, path.substr(path.rfind('/') + 1).c_str(), sizeof info->name - 1);
      strncpy(info->label, chip.label.c_str(), sizeof info->label - 1);
      info->lines = (uint32_t)chip.lines.size();
      return 0;
    }
    if (request == GPIO_V2_GET_LINEINFO_IOCTL) {
      gpio_v2_line_info *info = static_cast<gpio_v2_line_info *>(arg);
      if (!zero(info->padding) || info->offset >= chip.lines.size()) return fail(EINVAL);
      const GpioLine &line = chip.lines[info->offset];
      memset(info->consumer, 0, sizeof info->consumer);
      strncpy(info->consumer, line.requested ? "libVexoDuino" : line.holder.c_str(), sizeof info->consumer - 1);
      return 0;
    }
    if (request == GPIO_V2_GET_LINE_IOCTL) {
      gpio_v2_line_request *r = static_cast<gpio_v2_line_request *>(arg);
      chip.requests.push_back(*r);
      // This fake hands out one line per request, which is all the board asks for.
      if (r->num_lines != 1 || !zero(r->padding) || !valid_config(r->config)) return fail(EINVAL);
      if (chip.bias_refused_with && biased(r->config)) return fail(chip.bias_refused_with);
      if (r->offsets[0] >= chip.lines.size()) return fail(EINVAL);
      GpioLine &line = chip.lines[r->offsets[0]];
      if (line.requested || !line.holder.empty()) return fail(EBUSY);
      line.requested = true;
      apply(r->config, line);
      Open o;
      o.kind = Open::line;
      o.path = path;
      o.offset = r->offsets[0];
      r->fd = add(o);
      return 0;
    }
    return fail(ENOTTY);
  }

  int line_ioctl(const Open &o, unsigned long request, void *arg) {
    GpioLine &line = chips[o.path].lines[o.offset];
    if (request == GPIO_V2_LINE_SET_CONFIG_IOCTL) {
      const gpio_v2_line_config *config = static_cast<const gpio_v2_line_config *>(arg);
      configs.push_back(*config);
      if (!valid_config(*config)) return fail(EINVAL);
      if (chips[o.path].bias_refused_with && biased(*config)) return fail(chips[o.path].bias_refused_with);
      apply(*config, line);
      return 0;
    }
    gpio_v2_line_values *values = static_cast<gpio_v2_line_values *>(arg);
    if (request == GPIO_V2_LINE_GET_VALUES_IOCTL) {
      if ((values->mask & 1) == 0) return fail(EINVAL);
      values->bits = line.level ? 1 : 0;
      return 0;
    }
    if (request == GPIO_V2_LINE_SET_VALUES_IOCTL) {
      set_values.push_back(*values);
      if ((values->mask & 1) == 0) return fail(EINVAL);
      if (!line.output) return fail(EPERM);
      line.level = values->bits & 1;
      return 0;
    }
    return fail(ENOTTY);
  }

  int adapter_ioctl(I2cAdapter &adapter, unsigned long request, void *arg) {
    if (request == I2C_FUNCS) {
      *static_cast<unsigned long *>(arg) = adapter.functions;
      return 0;
    }
    if (request != I2C_RDWR) return fail(ENOTTY);
    const i2c_rdwr_ioctl_data *data = static_cast<const i2c_rdwr_ioctl_data *>(arg);
    if (data->nmsgs > I2C_RDWR_IOCTL_MAX_MSGS) return fail(EINVAL);
    for (unsigned i = 0; i < data->nmsgs; ++i) {
      const i2c_msg &m = data->msgs[i];
      if (m.len > 8192) return fail(EINVAL);
      if (adapter.max_write && !(m.flags & I2C_M_RD) && m.len > adapter.max_write) return fail(EOPNOTSUPP);
    }
    if (adapter.fail_with) return fail(adapter.fail_with);
    adapter.transfers.emplace_back();
    for (unsigned i = 0; i < data->nmsgs; ++i) {
      const i2c_msg &m = data->msgs[i];
      auto device = adapter.devices.find(m.addr);
      bool read = m.flags & I2C_M_RD;
      // The kernel keeps no board time: the devices here do not need it.
      bool acknowledged = device != adapter.devices.end() &&
                          (read ? device->second->read(m.buf, m.len, 0) : device->second->write(m.buf, m.len, 0)) ==
                              vexo::bus::I2cResult::ok;
      adapter.transfers.back().push_back({m.addr, m.flags, std::vector<uint8_t>(m.buf, m.buf + m.len)});
      // As i2c-bcm2835 does: a missing acknowledge anywhere ends the transfer.
      if (!acknowledged) return fail(EREMOTEIO);
    }
    return (int)data->nmsgs;
  }
};

}  // namespace fake


// What this platform's ioctl says of a file that is no device: the kernel
// answers ENOTTY, qemu-user ENOSYS for requests it does not know.
inline std::string ioctl_refusal(const std::string &path, unsigned long request) {
  int fd = ::open(path.c_str(), O_RDONLY);
  unsigned char scratch[512] = {};
  errno = 0;
  ::ioctl(fd, request, scratch);
  std::string said = strerror(errno);
  ::close(fd);
  return said;
}

#endif
