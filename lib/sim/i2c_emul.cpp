#include "sim/i2c_emul.h"

#include "runtime/clock.h"

namespace vexo::sim {

bus::I2cResult I2cEmulator::write(const uint8_t *data, size_t length, uint64_t at_ns, uint64_t *stretch_ns) {
  bus::I2cMessage m = {0, false, const_cast<uint8_t *>(data), length};
  uint64_t ignored = 0;
  return transfer(&m, 1, at_ns, stretch_ns ? stretch_ns : &ignored);
}

bus::I2cResult I2cEmulator::read(uint8_t *data, size_t length, uint64_t at_ns, uint64_t *stretch_ns) {
  bus::I2cMessage m = {0, true, data, length};
  uint64_t ignored = 0;
  return transfer(&m, 1, at_ns, stretch_ns ? stretch_ns : &ignored);
}

void EmulatedBus::attach(uint8_t address, I2cEmulator *device) { devices_[address & 0x7F] = device; }
void EmulatedBus::detach(uint8_t address) { devices_[address & 0x7F] = nullptr; }

bus::I2cResult EmulatedBus::transfer(bus::I2cMessage *messages, size_t count) {
  uint64_t stretch_ns = 0;
  bus::I2cResult result = bus::I2cResult::ok;
  for (size_t first = 0, end; first < count && result == bus::I2cResult::ok; first = end) {
    uint8_t address = messages[first].address & 0x7F;
    for (end = first + 1; end < count && (messages[end].address & 0x7F) == address;) ++end;
    I2cEmulator *device = devices_[address];
    result = device ? device->transfer(messages + first, end - first, clock::now_ns() + stretch_ns, &stretch_ns)
                    : bus::I2cResult::nack;
  }
  clock::charge_ns(stretch_ns);
  return result;
}

}  // namespace vexo::sim
