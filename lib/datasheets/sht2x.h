// The SHT2x humidity and temperature sensors (SHT20, SHT21, SHT25): what the
// datasheet defines, for the driver and the emulator alike. Names follow
// the datasheet's command table.
#ifndef VEXO_DATASHEETS_SHT2X_H
#define VEXO_DATASHEETS_SHT2X_H

#include <stddef.h>
#include <stdint.h>

namespace vexo::sht2x {

// Commands.
constexpr uint8_t trigger_t_measurement_hold_master = 0xE3;
constexpr uint8_t trigger_rh_measurement_hold_master = 0xE5;
constexpr uint8_t trigger_t_measurement_no_hold_master = 0xF3;
constexpr uint8_t trigger_rh_measurement_no_hold_master = 0xF5;
constexpr uint8_t write_user_register = 0xE6;
constexpr uint8_t read_user_register = 0xE7;
constexpr uint8_t soft_reset = 0xFE;

// A measurement answers MSB, LSB and checksum. The two low bits of the LSB
// are status, not signal: bit 1 is set for humidity, bit 0 is unassigned.
constexpr uint8_t status_bits = 0x03;
constexpr uint8_t status_humidity = 0x02;

// User register: bits 7 and 0 choose the resolution, bit 6 is the battery
// status, bit 2 the on-chip heater, bit 1 disables the OTP reload; bits 3
// to 5 are reserved and keep their value whatever is written.
constexpr uint8_t user_register_default = 0x02;  // 12/14 bit, heater off, OTP reload off
constexpr uint8_t user_register_writable = 0x87;
constexpr uint8_t user_register_heater = 0x04;

constexpr uint64_t ms_ns = 1000000;
constexpr uint64_t soft_reset_ns = 15 * ms_ns;  // at most

// One resolution: significant bits of the signal, and how long a
// conversion takes, typically and at most.
struct Resolution {
  int bits;
  uint64_t typical_ns, max_ns;
};

// Indexed by the resolution bits of the user register, bit 7 and bit 0 read
// as a two-bit number (0 is the default: 12-bit humidity, 14-bit temperature).
constexpr Resolution rh_resolutions[4] = {
    {12, 22 * ms_ns, 29 * ms_ns}, {8, 3 * ms_ns, 4 * ms_ns}, {10, 7 * ms_ns, 9 * ms_ns}, {11, 12 * ms_ns, 15 * ms_ns}};
constexpr Resolution t_resolutions[4] = {
    {14, 66 * ms_ns, 85 * ms_ns}, {12, 17 * ms_ns, 22 * ms_ns}, {13, 33 * ms_ns, 43 * ms_ns}, {11, 9 * ms_ns, 11 * ms_ns}};

inline int resolution_of(uint8_t user_register) { return (user_register >> 6 & 2) | (user_register & 1); }

// The checksum: CRC-8 with the generator polynomial x^8 + x^5 + x^4 + 1,
// initial value 0, over the MSB and the LSB.
inline uint8_t crc8(const uint8_t *data, size_t length) {
  constexpr uint8_t polynomial = 0x31;  // x^8 is implied
  uint8_t crc = 0;
  for (size_t i = 0; i < length; ++i) {
    crc ^= data[i];
    for (int bit = 0; bit < 8; ++bit) crc = (uint8_t)(crc & 0x80 ? (crc << 1) ^ polynomial : crc << 1);
  }
  return crc;
}

// The conversions of a signal S, its status bits cleared, and their inverses.
// RH = -6 + 125 * S_RH / 2^16
inline double relative_humidity(double s_rh) { return -6.0 + 125.0 * s_rh / 65536.0; }
inline double s_rh_of(double rh) { return (rh + 6.0) / 125.0 * 65536.0; }
// T = -46.85 + 175.72 * S_T / 2^16
inline double temperature(double s_t) { return -46.85 + 175.72 * s_t / 65536.0; }
inline double s_t_of(double t) { return (t + 46.85) / 175.72 * 65536.0; }

}  // namespace vexo::sht2x

#endif
