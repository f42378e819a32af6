// The simulated board's I2C bus: device emulators found by address, behind
// the same transfer seam as the real bus. As on an emulated bus of Zephyr,
// a device gets each transfer whole, with the board time it starts at;
// it never reads or moves the clock itself.
#ifndef VEXO_SIM_I2C_EMUL_H
#define VEXO_SIM_I2C_EMUL_H

#include <stddef.h>
#include <stdint.h>

#include "bus/i2c_bus.h"

namespace vexo::sim {

// One device on the emulated bus.
class I2cEmulator {
public:
  virtual ~I2cEmulator() = default;

  // The messages of one transfer addressed to this device, in order, at
  // board time at_ns. The first one not acknowledged ends the transfer with
  // nack. A device that holds the clock low (an SHT2x converting in hold
  // mode) adds how long to *stretch_ns, and the bus to board time.
  virtual bus::I2cResult transfer(bus::I2cMessage *messages, size_t count, uint64_t at_ns,
                                  uint64_t *stretch_ns) = 0;

  // One message as a transfer of its own.
  bus::I2cResult write(const uint8_t *data, size_t length, uint64_t at_ns, uint64_t *stretch_ns = nullptr);
  bus::I2cResult read(uint8_t *data, size_t length, uint64_t at_ns, uint64_t *stretch_ns = nullptr);
};

class EmulatedBus final : public bus::I2cBus {
public:
  // The bus does not own the emulators.
  void attach(uint8_t address, I2cEmulator *device);
  void detach(uint8_t address);

  // Each run of messages to one address goes to its device as one
  // transfer, in order; the first message not acknowledged ends the
  // transfer with a stop and the result nack. Board time moves on by what
  // the devices stretched.
  bus::I2cResult transfer(bus::I2cMessage *messages, size_t count) override;

private:
  I2cEmulator *devices_[128] = {};
};

}  // namespace vexo::sim

#endif
