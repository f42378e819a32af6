#include "sim/i2c_emul.h"

namespace vexo::sim {

void EmulatedBus::attach(uint8_t address, I2cEmulator *device) { devices_[address & 0x7F] = device; }
void EmulatedBus::detach(uint8_t address) { devices_[address & 0x7F] = nullptr; }

bus::I2cResult EmulatedBus::transfer(bus::I2cMessage *messages, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    bus::I2cMessage &m = messages[i];
    I2cEmulator *device = devices_[m.address & 0x7F];
    bool acknowledged = device && (m.read ? device->read(m.data, m.length) : device->write(m.data, m.length));
    if (!acknowledged) return bus::I2cResult::nack;
  }
  return bus::I2cResult::ok;
}

}  // namespace vexo::sim
