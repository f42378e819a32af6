#include "devices/sht2x_driver.h"

#include "runtime/clock.h"

namespace vexo::sht2x {
namespace {

// In no-hold mode the sensor does not acknowledge its read address until the
// conversion is done. The first poll comes after the typical conversion
// time, later ones every poll_interval until the longest time (at the
// default resolution, the longest at any) plus a margin has passed.
constexpr uint64_t poll_interval_ns = 5 * ms_ns;
constexpr uint64_t margin_ns = 10 * ms_ns;

struct Conversion {
  uint8_t command;
  Resolution resolution;  // the default: 12-bit humidity, 14-bit temperature
  uint8_t status;
};

constexpr Conversion humidity_conversion = {trigger_rh_measurement_no_hold_master, rh_resolutions[0], status_humidity};
constexpr Conversion temperature_conversion = {trigger_t_measurement_no_hold_master, t_resolutions[0], 0};

Failure failure_of(bus::I2cResult result) {
  return result == bus::I2cResult::nack ? Failure::no_answer : Failure::bus_error;
}

}  // namespace

const char *describe(Failure failure) {
  switch (failure) {
    case Failure::none: return "no failure";
    case Failure::no_answer: return "no answer";
    case Failure::bus_error: return "bus error";
    case Failure::never_ended: return "conversion never ended";
    case Failure::bad_checksum: return "checksum mismatch";
    case Failure::wrong_status: return "status bits name the other measurement";
  }
  return "unknown failure";
}

Failure measure(bus::I2cBus &bus, uint8_t address, Measurement what, uint16_t *ticks) {
  const Conversion &c = what == Measurement::humidity ? humidity_conversion : temperature_conversion;
  bus::I2cResult sent = bus.write(address, &c.command, 1);
  if (sent != bus::I2cResult::ok) return failure_of(sent);

  uint64_t started = clock::now_ns();
  clock::sleep_ns(c.resolution.typical_ns);
  uint8_t answer[3];  // MSB, LSB with status, CRC
  for (;;) {
    bus::I2cResult got = bus.read(address, answer, sizeof answer);
    if (got == bus::I2cResult::ok) break;
    if (got == bus::I2cResult::error) return Failure::bus_error;
    if (clock::now_ns() - started >= c.resolution.max_ns + margin_ns) return Failure::never_ended;
    clock::sleep_ns(poll_interval_ns);
  }

  if (crc8(answer, 2) != answer[2]) return Failure::bad_checksum;
  if ((answer[1] & status_humidity) != c.status) return Failure::wrong_status;
  *ticks = (uint16_t)(((unsigned)answer[0] << 8 | answer[1]) & ~(unsigned)status_bits);
  return Failure::none;
}

float humidity_of(uint16_t ticks) { return (float)relative_humidity(ticks); }
float temperature_of(uint16_t ticks) { return (float)temperature(ticks); }

}  // namespace vexo::sht2x
