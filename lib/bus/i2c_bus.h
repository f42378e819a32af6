// The one seam every board's I2C bus offers: a transfer of messages, each a
// write or a read of bytes at a 7-bit address, with a repeated start
// between messages and a stop at the end.
#ifndef VEXO_BUS_I2C_BUS_H
#define VEXO_BUS_I2C_BUS_H

#include <stddef.h>
#include <stdint.h>

namespace vexo::bus {

struct I2cMessage {
  uint8_t address;  // 7-bit
  bool read;
  uint8_t *data;  // written to for a read
  size_t length;
};

enum class I2cResult {
  ok,
  nack,   // no device answered (address or data not acknowledged)
  error,  // the bus itself failed
};

class I2cBus {
public:
  virtual ~I2cBus() = default;
  virtual I2cResult transfer(I2cMessage *messages, size_t count) = 0;

  // The longest write message the adapter takes; drivers keep within it.
  virtual size_t max_write_length() const { return SIZE_MAX; }

  // A real bus takes the time its transfers take; an emulated one answers
  // at once, and the transfer's bus time is made up around it.
  virtual bool answers_at_once() const { return false; }

  I2cResult write(uint8_t address, const uint8_t *data, size_t length) {
    I2cMessage m = {address, false, const_cast<uint8_t *>(data), length};
    return transfer(&m, 1);
  }
  I2cResult read(uint8_t address, uint8_t *data, size_t length) {
    I2cMessage m = {address, true, data, length};
    return transfer(&m, 1);
  }
};

// Bus time of a transfer at hz: every byte, the address byte included, takes
// 9 bit times (8 data, 1 acknowledge); each message adds a (repeated) start,
// and the transfer a stop.
uint64_t transfer_ns(const I2cMessage *messages, size_t count, uint32_t hz);

}  // namespace vexo::bus

#endif
