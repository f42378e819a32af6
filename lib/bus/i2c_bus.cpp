#include "bus/i2c_bus.h"

namespace vexo::bus {

uint64_t transfer_ns(const I2cMessage *messages, size_t count, uint32_t hz) {
  uint64_t bits = 1;  // stop
  for (size_t i = 0; i < count; ++i) bits += 1 + 9 * (1 + (uint64_t)messages[i].length);
  return bits * 1000000000u / hz;
}

}  // namespace vexo::bus
