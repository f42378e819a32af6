// The simulated board's I2C bus: device emulators found by address, behind
// the same transfer seam as the real bus.
#ifndef VEXO_SIM_I2C_EMUL_H
#define VEXO_SIM_I2C_EMUL_H

#include <stddef.h>
#include <stdint.h>

#include "bus/i2c_bus.h"

namespace vexo::sim {

// One device on the emulated bus. Each message addressed to it arrives whole.
class I2cEmulator {
public:
  virtual ~I2cEmulator() = default;
  // A write; false when the device does not acknowledge.
  virtual bool write(const uint8_t *data, size_t length) = 0;
  // A read of length bytes into data; false when the device does not
  // acknowledge its address.
  virtual bool read(uint8_t *data, size_t length) = 0;
};

class EmulatedBus final : public bus::I2cBus {
public:
  // The bus does not own the emulators.
  void attach(uint8_t address, I2cEmulator *device);
  void detach(uint8_t address);

  // Messages go out in order; the first one not acknowledged ends the
  // transfer with a stop and the result nack.
  bus::I2cResult transfer(bus::I2cMessage *messages, size_t count) override;
  bool answers_at_once() const override { return true; }

private:
  I2cEmulator *devices_[128] = {};
};

}  // namespace vexo::sim

#endif
