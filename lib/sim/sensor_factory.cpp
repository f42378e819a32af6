#include "sim/devices.h"

namespace vexo::sim {

// Placeholder until the sensor emulator lands.
std::unique_ptr<I2cEmulator> make_sensor(const std::string &, std::string *) { return nullptr; }

}  // namespace vexo::sim
