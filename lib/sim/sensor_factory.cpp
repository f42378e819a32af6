#include "sim/device_emulators.h"
#include "sim/readings.h"
#include "sim/sht2x_emul.h"

namespace vexo::sim {

std::unique_ptr<I2cEmulator> make_sensor(const std::string &readings, Observer &observer, std::string *error,
                                         Sht2xEmulator **part) {
  std::vector<Reading> script;  // empty: the drifting air
  if (!readings.empty() && !parse_readings(readings, &script, error)) return nullptr;
  auto sensor = std::make_unique<Sht2xEmulator>(ReadingSchedule(std::move(script)), Sht2xEmulator::Pace::typical,
                                                &observer);
  if (part) *part = sensor.get();
  return sensor;
}

}  // namespace vexo::sim
