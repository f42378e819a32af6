#include "sim/sht2x_emul.h"

#include <math.h>
#include <string.h>

#include "devices/sht2x_driver.h"
#include "runtime/clock.h"
#include "runtime/trace.h"

namespace vexo::sim {
namespace {

constexpr uint8_t trigger_t_hold = 0xE3;
constexpr uint8_t trigger_rh_hold = 0xE5;
constexpr uint8_t trigger_t_no_hold = 0xF3;
constexpr uint8_t trigger_rh_no_hold = 0xF5;
constexpr uint8_t write_user_register = 0xE6;
constexpr uint8_t read_user_register = 0xE7;
constexpr uint8_t soft_reset = 0xFE;

// User register: bits 7 and 0 set the resolution, bit 6 is the battery
// status, bits 3 to 5 are reserved and keep their value whatever is written.
constexpr uint8_t writable_bits = 0x87;
constexpr uint8_t heater_bit = 0x04;  // survives a soft reset

constexpr uint8_t humidity_status = 0x02;
constexpr uint64_t ms = 1000000;
constexpr uint64_t soft_reset_ns = 15 * ms;

// One resolution setting: bits, typical and maximum conversion time.
struct Resolution {
  int bits;
  uint64_t typical_ns, slowest_ns;
};

// Indexed by user register bits 7 and 0, read as a two-bit number.
constexpr Resolution humidity_resolution[4] = {
    {12, 22 * ms, 29 * ms}, {8, 3 * ms, 4 * ms}, {10, 7 * ms, 9 * ms}, {11, 12 * ms, 15 * ms}};
constexpr Resolution temperature_resolution[4] = {
    {14, 66 * ms, 85 * ms}, {12, 17 * ms, 22 * ms}, {13, 33 * ms, 43 * ms}, {11, 9 * ms, 11 * ms}};

bool is_measurement(uint8_t command) {
  return command == trigger_t_hold || command == trigger_rh_hold || command == trigger_t_no_hold ||
         command == trigger_rh_no_hold;
}

bool is_temperature(uint8_t command) { return command == trigger_t_hold || command == trigger_t_no_hold; }

// The inverse of the datasheet's formulas, as a 16-bit signal.
double humidity_signal(double rh) { return (rh + 6.0) / 125.0 * 65536.0; }
double temperature_signal(double t) { return (t + 46.85) / 175.72 * 65536.0; }

// The part gives `bits` significant bits, left aligned, the rest zero; what
// lies beyond its range comes out as the nearest end of it.
uint16_t quantised(double signal, int bits) {
  double step = (double)(1u << (16 - bits));
  double code = round(signal / step);
  double top = (double)((1u << bits) - 1);
  if (code < 0) code = 0;
  if (code > top) code = top;
  return (uint16_t)(code * step);
}

uint8_t crc8(const uint8_t *data, size_t length) {
  uint8_t crc = 0;
  for (size_t i = 0; i < length; ++i) {
    crc ^= data[i];
    for (int bit = 0; bit < 8; ++bit) crc = (uint8_t)(crc & 0x80 ? (crc << 1) ^ 0x31 : crc << 1);
  }
  return crc;
}

}  // namespace

float Sht2xEmulator::answered_value() const {
  if (crc8(result_, 2) != result_[2]) return NAN;
  uint16_t ticks = (uint16_t)((result_[0] << 8 | result_[1]) & ~3u);  // less the status bits
  return result_temperature_ ? sht2x::temperature_of(ticks) : sht2x::humidity_of(ticks);
}

bool Sht2xEmulator::write(const uint8_t *data, size_t length) {
  uint64_t now = clock::now_ns();
  if (length > 0 && temperature_taken_) {
    schedule_.temperature_measured();
    temperature_taken_ = false;
  }
  reading_ = schedule_.current(now);
  if (tap_) reading_ = tap_->measuring(reading_);
  if (absent()) {
    if (length > 0 && is_measurement(data[0])) {
      // A measurement the sensor did not answer still uses up its entry.
      if (is_temperature(data[0])) temperature_taken_ = true;
      if (tap_) tap_->answered(is_temperature(data[0]), NAN);
    }
    return false;
  }
  if (now < busy_until_ns_) return false;
  if (length == 0) return true;  // an address probe

  uint8_t command = data[0];
  if (is_measurement(command)) {
    start_measurement(command, now);
  } else if (command == read_user_register) {
    answer_ = Answer::user_register;
  } else if (command == write_user_register) {
    if (length >= 2) user_register_ = (uint8_t)((user_register_ & ~writable_bits) | (data[1] & writable_bits));
  } else if (command == soft_reset) {
    user_register_ = (uint8_t)(default_user_register | (user_register_ & heater_bit));
    answer_ = Answer::nothing;
    busy_until_ns_ = now + soft_reset_ns;
  } else {
    trace::note("sht2x unknown command 0x%02x", command);
    return false;
  }
  return true;
}

void Sht2xEmulator::start_measurement(uint8_t command, uint64_t now) {
  int setting = (user_register_ >> 6 & 2) | (user_register_ & 1);
  const Reading &reading = reading_;
  uint16_t signal;
  const Resolution *resolution;
  if (is_temperature(command)) {
    resolution = &temperature_resolution[setting];
    signal = quantised(temperature_signal(reading.t), resolution->bits);
    temperature_taken_ = true;
  } else {
    resolution = &humidity_resolution[setting];
    signal = (uint16_t)(quantised(humidity_signal(reading.rh), resolution->bits) | humidity_status);
  }
  result_[0] = (uint8_t)(signal >> 8);
  result_[1] = (uint8_t)signal;
  result_[2] = crc8(result_, 2);
  if (reading.kind == Reading::Kind::bad_crc) result_[2] = (uint8_t)~result_[2];
  result_temperature_ = is_temperature(command);

  answer_ = Answer::measurement;
  hold_ = command == trigger_t_hold || command == trigger_rh_hold;
  busy_until_ns_ = now + (pace_ == Pace::typical ? resolution->typical_ns : resolution->slowest_ns);
}

bool Sht2xEmulator::read(uint8_t *data, size_t length) {
  uint64_t now = clock::now_ns();
  if (answer_ == Answer::measurement && hold_ && now < busy_until_ns_) {
    // In hold mode the part stretches the clock until its result is ready.
    // A message through the bus seam cannot stretch, so the read returns at
    // once and the wait is charged to board time instead (on the real
    // clock it is not waited at all).
    clock::charge_ns(busy_until_ns_ - now);
    now = busy_until_ns_ = clock::now_ns();
  }
  if (absent() || now < busy_until_ns_ || answer_ == Answer::nothing) return false;

  memset(data, 0xFF, length);  // past its answer the part lets the bus float high
  if (answer_ == Answer::user_register) {
    if (length > 0) data[0] = user_register_;
  } else {
    memcpy(data, result_, length < sizeof result_ ? length : sizeof result_);
    if (tap_) tap_->answered(result_temperature_, answered_value());
  }
  answer_ = Answer::nothing;
  return true;
}

}  // namespace vexo::sim
