// The I2C bus through i2c-dev. Each transfer of the seam is one I2C_RDWR
// ioctl, so its messages go out as the seam promises: a repeated start
// between them and one stop at the end.
#ifndef VEXO_LINUX_BOARD_I2C_DEV_BUS_H
#define VEXO_LINUX_BOARD_I2C_DEV_BUS_H

#include <stddef.h>

#include <memory>
#include <set>
#include <string>
#include <utility>

#include "bus/i2c_bus.h"
#include "linux_board/syscalls.h"

namespace vexo::linux_board {

class I2cDevBus final : public bus::I2cBus {
public:
  // The default bus: I2C1, on header pins 3 (SDA) and 5 (SCL).
  static constexpr const char *default_path = "/dev/i2c-1";
  // i2c-dev refuses longer messages.
  static constexpr size_t longest_message = 8192;

  // The bus at path, or nullptr and *problem saying why and what to do.
  static std::unique_ptr<I2cDevBus> open(Syscalls &sys, const std::string &path, std::string *problem);
  ~I2cDevBus() override;

  // A device that does not acknowledge (ENXIO, EREMOTEIO) gives nack; any
  // other failure gives error, and is said once per kind on stderr.
  bus::I2cResult transfer(bus::I2cMessage *messages, size_t count) override;

  // The longest write message the bus carries whole: i2c-dev's limit, or
  // less once the adapter has refused a long message. A driver with more to
  // write splits it into messages of its own.
  size_t max_write_length() const override { return max_write_length_; }

private:
  I2cDevBus(Syscalls &sys, int fd, std::string path) : sys_(sys), fd_(fd), path_(std::move(path)) {}
  void say_once(int error, const std::string &message);

  Syscalls &sys_;
  int fd_;
  std::string path_;
  size_t max_write_length_ = longest_message;
  std::set<int> said_;  // the errno values reported so far
};

}  // namespace vexo::linux_board

#endif
