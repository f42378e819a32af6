#include "linux_board/i2c_dev_bus.h"

#include <errno.h>
#include <fcntl.h>
#include <linux/i2c-dev.h>
#include <linux/i2c.h>
#include <string.h>

#include "linux_board/advice.h"
#include "runtime/log.h"

namespace vexo::linux_board {
namespace {

// What every adapter carries: the SMBus block size.
constexpr size_t safe_write_length = 32;

// Keys of say_once() for the limits i2c-dev sets, apart from errno values.
constexpr int too_many_messages = -1, message_too_long = -2;

std::string open_problem(Syscalls &sys, const std::string &path, int error) {
  if (error == ENOENT && path == I2cDevBus::default_path)
    return "no I2C bus " + path +
           ": turn I2C on with sudo raspi-config (Interface Options, I2C), or put dtparam=i2c_arm=on in "
           "/boot/firmware/config.txt (/boot/config.txt before bookworm) and i2c-dev in /etc/modules, then reboot";
  if (error == ENOENT) return "no I2C bus " + path + " (VEXO_I2C_BUS); ls /dev/i2c-* shows the buses there are";
  if (error == EACCES || error == EPERM) return no_permission(sys, path, "i2c");
  return "cannot open the I2C bus " + path + ": " + strerror(error);
}

}  // namespace

std::unique_ptr<I2cDevBus> I2cDevBus::open(Syscalls &sys, const std::string &path, std::string *problem) {
  int fd = sys.open(path.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) {
    *problem = open_problem(sys, path, errno);
    return nullptr;
  }
  unsigned long functions = 0;
  if (sys.ioctl(fd, I2C_FUNCS, &functions) < 0) {
    *problem = path + " is not an I2C bus (" + strerror(errno) + "); VEXO_I2C_BUS should name a /dev/i2c-N";
    sys.close(fd);
    return nullptr;
  }
  if (!(functions & I2C_FUNC_I2C)) {
    *problem = path + " carries only SMBus commands, not the plain I2C messages the panel and sensor need; "
                      "VEXO_I2C_BUS chooses another bus";
    sys.close(fd);
    return nullptr;
  }
  return std::unique_ptr<I2cDevBus>(new I2cDevBus(sys, fd, path));
}

I2cDevBus::~I2cDevBus() { sys_.close(fd_); }

void I2cDevBus::say_once(int error, const std::string &message) {
  if (said_.insert(error).second) log_line("%s", message.c_str());
}

bus::I2cResult I2cDevBus::transfer(bus::I2cMessage *messages, size_t count) {
  if (count == 0) return bus::I2cResult::ok;
  if (count > I2C_RDWR_IOCTL_MAX_MSGS) {
    say_once(too_many_messages, "an I2C transfer of " + std::to_string(count) + " messages is more than i2c-dev takes (" +
                     std::to_string(I2C_RDWR_IOCTL_MAX_MSGS) + "); not sent");
    return bus::I2cResult::error;
  }
  i2c_msg out[I2C_RDWR_IOCTL_MAX_MSGS];
  size_t longest_write = 0;
  for (size_t i = 0; i < count; ++i) {
    const bus::I2cMessage &m = messages[i];
    if (m.length > longest_message) {
      say_once(message_too_long, "an I2C message of " + std::to_string(m.length) + " bytes is more than i2c-dev takes (" +
                       std::to_string(longest_message) + "); not sent");
      return bus::I2cResult::error;
    }
    out[i].addr = m.address;
    out[i].flags = m.read ? I2C_M_RD : 0;
    out[i].len = (uint16_t)m.length;
    out[i].buf = m.data;
    if (!m.read && m.length > longest_write) longest_write = m.length;
  }
  i2c_rdwr_ioctl_data request = {out, (uint32_t)count};
  int sent = sys_.ioctl(fd_, I2C_RDWR, &request);
  if (sent == (int)count) return bus::I2cResult::ok;
  int error = sent < 0 ? errno : EIO;
  // Not acknowledged: in the address phase (ENXIO) or, on the Pi's
  // adapters, anywhere in the transfer (EREMOTEIO).
  if (error == ENXIO || error == EREMOTEIO) return bus::I2cResult::nack;
  if (error == EOPNOTSUPP && longest_write > safe_write_length) {
    // The adapter limits message length and the kernel does not say to
    // what: ask for messages every adapter carries.
    max_write_length_ = safe_write_length;
    say_once(error, "the I2C adapter of " + path_ + " refuses a " + std::to_string(longest_write) +
                        "-byte message; writes now go in messages of at most " +
                        std::to_string(safe_write_length) + " bytes");
    return bus::I2cResult::error;
  }
  say_once(error, "I2C transfer on " + path_ + " failed: " + strerror(error));
  return bus::I2cResult::error;
}

}  // namespace vexo::linux_board
