// kit-i2c-adapter: an i2c-tiny-usb adapter for an emulated Pi, played over
// usbredir, with the simulated board's own panel (0x3C) and sensor (0x40)
// on its bus.
//
//   kit-i2c-adapter --socket PATH --out DIR [--sht2x READINGS]
//
// It listens on the Unix socket PATH, which QEMU's usb-redir device
// connects to, and presents the device the kernel's i2c-tiny-usb driver
// binds to. The driver sends each I2C message as a vendor control request
// and asks for the adapter's status after each; the messages go to the
// emulators, as a transfer on the simulated board's bus would.
//
// The guest splits its runs into cases with a one-byte write to 0x70, the
// case number. Each case starts with a fresh panel and a fresh sensor
// serving READINGS (as VEXO_SHT2X), and leaves DIR/N.log, the messages the
// far end received in the form of VEXO_I2C_LOG, and DIR/N.png, the panel as
// VEXO_PNG draws it. SIGUSR1 unplugs the adapter; SIGTERM, or QEMU going
// away, ends the program with the last case written out.
//
// A message is served when it arrives, but a read must be answered before
// the rest of its transfer is seen: the writes since the transfer began go
// to the bus with the read, as one transfer (exact for write-then-read).
// Until then a write is acknowledged if a device has its address. Board
// time moves on by a second from one transfer to the next, so that a
// sensor's conversion is always done when it is first asked for: what is
// compared is the messages, not their pace.
#include <errno.h>
#include <inttypes.h>
#include <linux/i2c.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <usbredirparser.h>

#include <memory>
#include <string>
#include <vector>

#include "bus/i2c_bus.h"
#include "runtime/clock.h"
#include "sim/device_emulators.h"
#include "sim/i2c_emul.h"
#include "sim/png_writer.h"

namespace {

using vexo::bus::I2cMessage;
using vexo::bus::I2cResult;

constexpr uint16_t vendor_id = 0x0403, product_id = 0xc631, device_version = 0x0104;
constexpr uint8_t panel_address = 0x3c, sensor_address = 0x40, case_address = 0x70;

// The adapter's vendor requests (drivers/i2c/busses/i2c-tiny-usb.c).
enum Request : uint8_t { echo = 0, get_func = 1, set_delay = 2, get_status = 3, i2c_io = 4 };
constexpr uint8_t io_begin = 1, io_end = 2;
enum Status : uint8_t { status_idle = 0, status_ack = 1, status_nak = 2 };

const uint8_t device_descriptor[18] = {
    18, 1, 0x10, 0x01,  // USB 1.1
    0xff, 0, 0, 64,     // vendor class; control endpoint of 64 bytes
    vendor_id & 0xff, vendor_id >> 8, product_id & 0xff, product_id >> 8,
    device_version & 0xff, device_version >> 8,
    0, 0, 0, 1,  // no strings; one configuration
};
const uint8_t configuration_descriptor[18] = {
    9, 2, 18, 0, 1, 1, 0, 0x80, 50,  // one interface, bus powered, 100 mA
    9, 4, 0, 0, 0, 0xff, 0, 0, 0,    // interface 0: no endpoint but the control one
};

volatile sig_atomic_t unplug_asked = 0, end_asked = 0;

struct Options {
  std::string socket, out, sht2x;
};

// One case: its emulators and what they received.
class Case {
public:
  Case(int number, const Options &options) : number_(number), out_(options.out) {
    std::string error;
    panel_ = vexo::sim::make_panel(vexo::ssd1306::Controller::ssd1306, quiet_, &view_);
    sensor_ = vexo::sim::make_sensor(options.sht2x, quiet_, &error);
    if (!sensor_) {
      fprintf(stderr, "kit-i2c-adapter: %s\n", error.c_str());
      exit(2);
    }
    bus_.attach(panel_address, panel_.get());
    bus_.attach(sensor_address, sensor_.get());
    log_ = fopen(path("log").c_str(), "w");
    if (!log_) {
      perror(path("log").c_str());
      exit(2);
    }
  }

  ~Case() {
    fclose(log_);
    std::vector<uint8_t> png;
    if (!panel_changed_) return;
    if (!vexo::sim::encode_png(*view_, 1, &png)) return;
    FILE *f = fopen(path("png").c_str(), "wb");
    if (f) {
      fwrite(png.data(), 1, png.size(), f);
      fclose(f);
    }
  }

  bool has_device(uint8_t address) const { return address == panel_address || address == sensor_address; }

  // One transfer on the bus, logged message by message as VEXO_I2C_LOG
  // does, with the board time it started at.
  I2cResult transfer(std::vector<I2cMessage> &messages) {
    vexo::clock::sleep_ns(1000000000);
    uint64_t at_us = vexo::clock::now_us();
    I2cResult result = bus_.transfer(messages.data(), messages.size());
    for (const I2cMessage &m : messages) {
      if (m.address == panel_address && !m.read) panel_changed_ = true;
      fprintf(log_, "%" PRIu64 " 0x%02x %c ", at_us, m.address, m.read ? 'r' : 'w');
      if (m.length == 0 || (m.read && result != I2cResult::ok)) fputc('-', log_);
      for (size_t i = 0; i < m.length && !(m.read && result != I2cResult::ok); ++i) fprintf(log_, "%02x", m.data[i]);
      if (result == I2cResult::nack) fputs(" nack", log_);
      if (result == I2cResult::error) fputs(" error", log_);
      fputc('\n', log_);
    }
    fflush(log_);
    return result;
  }

private:
  std::string path(const char *what) const { return out_ + "/" + std::to_string(number_) + "." + what; }

  int number_;
  std::string out_;
  vexo::sim::Observer quiet_;
  vexo::sim::PanelModel *view_ = nullptr;
  std::unique_ptr<vexo::sim::I2cEmulator> panel_, sensor_;
  vexo::sim::EmulatedBus bus_;
  FILE *log_ = nullptr;
  bool panel_changed_ = false;
};

class Adapter {
public:
  Adapter(int fd, const Options &options) : fd_(fd), options_(options) {
    parser_ = usbredirparser_create();
    parser_->priv = this;
    parser_->log_func = [](void *, int level, const char *msg) {
      if (level <= usbredirparser_error) fprintf(stderr, "kit-i2c-adapter: usbredir: %s\n", msg);
    };
    parser_->read_func = [](void *a, uint8_t *data, int count) { return self(a).read(data, count); };
    parser_->write_func = [](void *a, uint8_t *data, int count) { return self(a).write(data, count); };
    parser_->hello_func = [](void *a, usb_redir_hello_header *) { self(a).plug(); };
    parser_->reset_func = [](void *) {};
    parser_->set_configuration_func = [](void *a, uint64_t id, usb_redir_set_configuration_header *h) {
      self(a).configured(id, h->configuration);
    };
    parser_->get_configuration_func = [](void *a, uint64_t id) { self(a).configured(id, 1); };
    parser_->set_alt_setting_func = [](void *a, uint64_t id, usb_redir_set_alt_setting_header *h) {
      usb_redir_alt_setting_status_header s = {usb_redir_success, h->interface, 0};
      usbredirparser_send_alt_setting_status(self(a).parser_, id, &s);
    };
    parser_->get_alt_setting_func = [](void *a, uint64_t id, usb_redir_get_alt_setting_header *h) {
      usb_redir_alt_setting_status_header s = {usb_redir_success, h->interface, 0};
      usbredirparser_send_alt_setting_status(self(a).parser_, id, &s);
    };
    parser_->control_packet_func = [](void *a, uint64_t id, usb_redir_control_packet_header *h, uint8_t *data,
                                      int length) {
      self(a).control(id, *h, data, length);
      usbredirparser_free_packet_data(self(a).parser_, data);
    };
    uint32_t caps[USB_REDIR_CAPS_SIZE] = {};
    for (int cap : {usb_redir_cap_connect_device_version, usb_redir_cap_ep_info_max_packet_size,
                    usb_redir_cap_64bits_ids, usb_redir_cap_32bits_bulk_length})
      usbredirparser_caps_set_cap(caps, cap);
    usbredirparser_init(parser_, "kit-i2c-adapter", caps, USB_REDIR_CAPS_SIZE, usbredirparser_fl_usb_host);
  }

  ~Adapter() { usbredirparser_destroy(parser_); }

  // Serves QEMU until it goes away or SIGTERM comes.
  void run() {
    while (!end_asked && !closed_) {
      if (unplug_asked && plugged_) {
        plugged_ = false;
        usbredirparser_send_device_disconnect(parser_);
        fprintf(stderr, "kit-i2c-adapter: unplugged\n");
      }
      pollfd p = {fd_, POLLIN, 0};
      if (usbredirparser_has_data_to_write(parser_)) p.events |= POLLOUT;
      if (poll(&p, 1, 100) < 0) continue;  // a signal
      if (p.revents & (POLLIN | POLLHUP)) {
        if (usbredirparser_do_read(parser_) == usbredirparser_read_io_error) closed_ = true;
      }
      if (usbredirparser_has_data_to_write(parser_) && usbredirparser_do_write(parser_) < 0) closed_ = true;
    }
    current_.reset();
  }

private:
  static Adapter &self(void *a) { return *static_cast<Adapter *>(a); }

  int read(uint8_t *data, int count) {
    ssize_t n = ::read(fd_, data, (size_t)count);
    if (n == 0) closed_ = true;
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) return 0;
    return n <= 0 ? -1 : (int)n;
  }

  int write(uint8_t *data, int count) {
    ssize_t n = ::write(fd_, data, (size_t)count);
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) return 0;
    return n < 0 ? -1 : (int)n;
  }

  // The device is there once QEMU has said hello: its interface, its
  // one endpoint, and who it is.
  void plug() {
    usb_redir_interface_info_header interfaces = {};
    interfaces.interface_count = 1;
    interfaces.interface_class[0] = 0xff;
    usbredirparser_send_interface_info(parser_, &interfaces);
    usb_redir_ep_info_header endpoints = {};
    for (int i = 0; i < 32; ++i) endpoints.type[i] = usb_redir_type_invalid;
    endpoints.type[0] = endpoints.type[16] = usb_redir_type_control;  // 0x00 and 0x80
    endpoints.max_packet_size[0] = endpoints.max_packet_size[16] = 64;
    usbredirparser_send_ep_info(parser_, &endpoints);
    usb_redir_device_connect_header device = {usb_redir_speed_full, 0xff, 0, 0, vendor_id, product_id,
                                              device_version};
    usbredirparser_send_device_connect(parser_, &device);
    plugged_ = true;
  }

  void configured(uint64_t id, uint8_t configuration) {
    usb_redir_configuration_status_header s = {usb_redir_success, configuration};
    usbredirparser_send_configuration_status(parser_, id, &s);
  }

  void answer(uint64_t id, usb_redir_control_packet_header h, uint8_t status, const uint8_t *data, size_t length) {
    bool in = h.endpoint & 0x80;
    h.status = status;
    if (in) h.length = (uint16_t)(status == usb_redir_success ? (length < h.length ? length : h.length) : 0);
    usbredirparser_send_control_packet(parser_, id, &h, in ? const_cast<uint8_t *>(data) : nullptr,
                                       in ? h.length : 0);
  }

  void control(uint64_t id, const usb_redir_control_packet_header &h, const uint8_t *data, int length) {
    uint8_t type = h.requesttype & 0x60;
    if (type == 0x00 && h.request == 6) {  // GET_DESCRIPTOR
      uint8_t kind = h.value >> 8;
      if (kind == 1) return answer(id, h, usb_redir_success, device_descriptor, sizeof device_descriptor);
      if (kind == 2)
        return answer(id, h, usb_redir_success, configuration_descriptor, sizeof configuration_descriptor);
      return answer(id, h, usb_redir_stall, nullptr, 0);
    }
    if (type == 0x00 && h.request == 0) {  // GET_STATUS: bus powered, no remote wake-up
      static const uint8_t zero[2] = {0, 0};
      return answer(id, h, usb_redir_success, zero, 2);
    }
    if (type != 0x40) return answer(id, h, usb_redir_stall, nullptr, 0);
    switch (h.request) {
      case get_func: {
        uint32_t functions = I2C_FUNC_I2C | I2C_FUNC_SMBUS_EMUL;
        uint8_t le[4] = {(uint8_t)functions, (uint8_t)(functions >> 8), (uint8_t)(functions >> 16),
                         (uint8_t)(functions >> 24)};
        return answer(id, h, usb_redir_success, le, 4);
      }
      case set_delay: return answer(id, h, usb_redir_success, nullptr, 0);
      case get_status: return answer(id, h, usb_redir_success, &status_, 1);
      case echo: {
        uint8_t value[2] = {(uint8_t)h.value, (uint8_t)(h.value >> 8)};
        return answer(id, h, usb_redir_success, value, 2);
      }
      default: break;
    }
    if ((h.request & ~(io_begin | io_end)) != i2c_io) return answer(id, h, usb_redir_stall, nullptr, 0);
    std::vector<uint8_t> bytes(h.length);
    if (!(h.endpoint & 0x80) && length > 0) memcpy(bytes.data(), data, (size_t)length < bytes.size() ? length : bytes.size());
    message(h.request, (uint8_t)h.index, h.value & I2C_M_RD, bytes);
    answer(id, h, usb_redir_success, bytes.data(), bytes.size());
  }

  // One message of the kernel's transfer; a read comes back in bytes.
  void message(uint8_t request, uint8_t address, bool read, std::vector<uint8_t> &bytes) {
    if (request & io_begin) pending_.clear();
    if (address == case_address && !read && bytes.size() == 1) {
      current_.reset();  // the last case is written out before the next begins
      current_ = std::make_unique<Case>(bytes[0], options_);
      status_ = status_ack;
      return;
    }
    if (!current_) current_ = std::make_unique<Case>(0, options_);
    pending_.push_back({address, read, std::vector<uint8_t>(bytes)});
    if (!read && !(request & io_end)) {
      status_ = current_->has_device(address) ? status_ack : status_nak;
      return;
    }
    std::vector<I2cMessage> messages;
    for (Pending &p : pending_) messages.push_back({p.address, p.read, p.bytes.data(), p.bytes.size()});
    I2cResult result = current_->transfer(messages);
    if (read) bytes = pending_.back().bytes;
    pending_.clear();
    status_ = result == I2cResult::ok ? status_ack : status_nak;
  }

  struct Pending {
    uint8_t address;
    bool read;
    std::vector<uint8_t> bytes;
  };

  int fd_;
  const Options &options_;
  usbredirparser *parser_;
  bool closed_ = false, plugged_ = false;
  uint8_t status_ = status_idle;
  std::vector<Pending> pending_;
  std::unique_ptr<Case> current_;
};

int listen_on(const std::string &path) {
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address = {};
  address.sun_family = AF_UNIX;
  if (fd < 0 || path.size() >= sizeof address.sun_path) return -1;
  memcpy(address.sun_path, path.c_str(), path.size() + 1);
  unlink(path.c_str());
  if (bind(fd, (sockaddr *)&address, sizeof address) < 0 || listen(fd, 1) < 0) return -1;
  return fd;
}

}  // namespace

int main(int argc, char **argv) {
  Options options;
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string name = argv[i];
    if (name == "--socket") options.socket = argv[i + 1];
    else if (name == "--out") options.out = argv[i + 1];
    else if (name == "--sht2x") options.sht2x = argv[i + 1];
    else break;
  }
  if (options.socket.empty() || options.out.empty()) {
    fprintf(stderr, "usage: kit-i2c-adapter --socket PATH --out DIR [--sht2x READINGS]\n");
    return 2;
  }
  struct sigaction action = {};
  action.sa_handler = [](int signal) { (signal == SIGUSR1 ? unplug_asked : end_asked) = 1; };
  for (int signal : {SIGUSR1, SIGTERM, SIGINT}) sigaction(signal, &action, nullptr);
  signal(SIGPIPE, SIG_IGN);

  int listener = listen_on(options.socket);
  if (listener < 0) {
    perror(options.socket.c_str());
    return 1;
  }
  printf("listening\n");
  fflush(stdout);
  int fd = -1;
  while (fd < 0 && !end_asked) {
    pollfd p = {listener, POLLIN, 0};
    if (poll(&p, 1, 100) > 0) fd = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
  }
  close(listener);
  if (fd < 0) return end_asked ? 0 : 1;
  vexo::clock::start(true);
  Adapter(fd, options).run();
  close(fd);
  return 0;
}
