// The VEXO_SHT2X reading list from any text: a list is refused with a
// message naming the setting, or accepted as finite readings, each of
// which the sensor emulator then serves as the datasheet's part would:
// no answer for "nack", a broken checksum for "crc", a good one otherwise.
#include <math.h>
#include <stdint.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "devices/sht2x_driver.h"
#include "runtime/clock.h"
#include "sim/readings.h"
#include "sim/sht2x_emul.h"

using namespace vexo;

namespace {

constexpr uint64_t ms = 1000000;

// One measurement as the driver makes it: the no-hold command, a wait
// longer than the slowest conversion, the read. Kind of what came back.
sim::Reading::Kind measure(sim::Sht2xEmulator &sensor, uint8_t command) {
  if (sensor.write(&command, 1, clock::now_ns()) != bus::I2cResult::ok) return sim::Reading::Kind::no_answer;
  clock::sleep_ns(100 * ms);
  uint8_t answer[3];
  // Acknowledged the command, then not the read?
  if (sensor.read(answer, 3, clock::now_ns()) != bus::I2cResult::ok) abort();
  return sht2x::crc8(answer, 2) == answer[2] ? sim::Reading::Kind::air : sim::Reading::Kind::bad_crc;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::string setting((const char *)data, size);
  if (!setting.empty() && setting[0] == '@') return 0;  // a file name: not the fuzzer's to open

  std::vector<sim::Reading> readings;
  std::string error;
  if (!sim::parse_readings(setting, &readings, &error)) {
    if (error.compare(0, 12, "VEXO_SHT2X=\"") != 0) abort();
    return 0;
  }
  if (readings.empty() || !error.empty()) abort();
  for (const sim::Reading &r : readings)
    if (r.kind == sim::Reading::Kind::air && (!isfinite(r.rh) || !isfinite(r.t))) abort();

  clock::start(true);
  std::vector<sim::Reading> script = readings;
  sim::Sht2xEmulator sensor{sim::ReadingSchedule(std::move(script))};
  for (const sim::Reading &r : readings) {
    if (measure(sensor, 0xF5) != r.kind || measure(sensor, 0xF3) != r.kind) abort();
  }
  return 0;
}
