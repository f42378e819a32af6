#include "devices/sht2x_driver.h"

#include "runtime/clock.h"

namespace vexo::sht2x {
namespace {

constexpr uint8_t trigger_t_no_hold = 0xF3;
constexpr uint8_t trigger_rh_no_hold = 0xF5;

// The two low bits of a result are status; bit 1 is set for humidity.
constexpr uint8_t status_bits = 0x03;
constexpr uint8_t humidity_status = 0x02;

constexpr uint64_t ms = 1000000;

// In no-hold mode the sensor does not acknowledge its read address until the
// conversion is done. The first poll comes after the typical conversion
// time, later ones every poll_interval until the longest time (at the
// default resolution, the longest at any) plus a margin has passed.
constexpr uint64_t poll_interval_ns = 5 * ms;
constexpr uint64_t margin_ns = 10 * ms;

struct Conversion {
  uint8_t command;
  uint64_t typical_ns, longest_ns;  // 12-bit humidity, 14-bit temperature
  uint8_t status;
};

constexpr Conversion humidity = {trigger_rh_no_hold, 22 * ms, 29 * ms, humidity_status};
constexpr Conversion temperature = {trigger_t_no_hold, 66 * ms, 85 * ms, 0};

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
  const Conversion &c = what == Measurement::humidity ? humidity : temperature;
  bus::I2cResult sent = bus.write(address, &c.command, 1);
  if (sent != bus::I2cResult::ok) return failure_of(sent);

  uint64_t started = clock::now_ns();
  clock::sleep_ns(c.typical_ns);
  uint8_t answer[3];  // MSB, LSB with status, CRC
  for (;;) {
    bus::I2cResult got = bus.read(address, answer, sizeof answer);
    if (got == bus::I2cResult::ok) break;
    if (got == bus::I2cResult::error) return Failure::bus_error;
    if (clock::now_ns() - started >= c.longest_ns + margin_ns) return Failure::never_ended;
    clock::sleep_ns(poll_interval_ns);
  }

  if (crc8(answer, 2) != answer[2]) return Failure::bad_checksum;
  if ((answer[1] & humidity_status) != c.status) return Failure::wrong_status;
  *ticks = (uint16_t)(((unsigned)answer[0] << 8 | answer[1]) & ~(unsigned)status_bits);
  return Failure::none;
}

uint8_t crc8(const uint8_t *data, size_t length) {
  constexpr uint8_t polynomial = 0x31;  // x^8 + x^5 + x^4 + 1
  uint8_t crc = 0;
  for (size_t i = 0; i < length; ++i) {
    crc ^= data[i];
    for (int bit = 0; bit < 8; ++bit) crc = (uint8_t)(crc & 0x80 ? (crc << 1) ^ polynomial : crc << 1);
  }
  return crc;
}

// RH = -6 + 125 * S_RH / 2^16
float humidity_of(uint16_t ticks) { return (float)(-6.0 + 125.0 * ticks / 65536.0); }

// T = -46.85 + 175.72 * S_T / 2^16
float temperature_of(uint16_t ticks) { return (float)(-46.85 + 175.72 * ticks / 65536.0); }

}  // namespace vexo::sht2x
