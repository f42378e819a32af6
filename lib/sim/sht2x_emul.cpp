#include "sim/sht2x_emul.h"

#include <math.h>
#include <string.h>

#include "runtime/trace.h"

namespace vexo::sim {
namespace {

using namespace sht2x;

bool is_measurement(uint8_t command) {
  return command == trigger_t_measurement_hold_master || command == trigger_rh_measurement_hold_master ||
         command == trigger_t_measurement_no_hold_master || command == trigger_rh_measurement_no_hold_master;
}

bool is_temperature(uint8_t command) {
  return command == trigger_t_measurement_hold_master || command == trigger_t_measurement_no_hold_master;
}

bool holds_master(uint8_t command) {
  return command == trigger_t_measurement_hold_master || command == trigger_rh_measurement_hold_master;
}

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

}  // namespace

bus::I2cResult Sht2xEmulator::transfer(bus::I2cMessage *messages, size_t count, uint64_t at_ns,
                                       uint64_t *stretch_ns) {
  uint64_t now = at_ns;
  for (size_t i = 0; i < count; ++i) {
    bus::I2cMessage &m = messages[i];
    bool acknowledged = m.read ? answer(m.data, m.length, now, stretch_ns) : command(m.data, m.length, now);
    if (!acknowledged) return bus::I2cResult::nack;
  }
  return bus::I2cResult::ok;
}

bool Sht2xEmulator::command(const uint8_t *data, size_t length, uint64_t now) {
  using Kind = ReadingSchedule::Kind;
  Kind kind = length == 0 || !is_measurement(data[0]) ? Kind::other
              : is_temperature(data[0])               ? Kind::temperature
                                                      : Kind::humidity;
  if (length > 0) schedule_.command(kind);
  reading_ = schedule_.current(now);
  if (inputs_) reading_ = inputs_->measuring(reading_);
  if (absent()) {
    if (kind != Kind::other) {
      // A measurement the sensor did not answer still uses up its entry.
      bool temperature = kind == Kind::temperature;
      schedule_.measured(kind);
      if (observer_)
        observer_->sensor_silent(now, temperature ? Conversion::Quantity::temperature : Conversion::Quantity::humidity);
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
    if (length >= 2)
      user_register_ = (uint8_t)((user_register_ & ~user_register_writable) | (data[1] & user_register_writable));
  } else if (command == soft_reset) {
    user_register_ = (uint8_t)(user_register_default | (user_register_ & user_register_heater));
    answer_ = Answer::nothing;
    busy_until_ns_ = now + soft_reset_ns;
  } else {
    trace::note("sht2x unknown command 0x%02x", command);
    return false;
  }
  return true;
}

void Sht2xEmulator::start_measurement(uint8_t command, uint64_t now) {
  int setting = resolution_of(user_register_);
  const Reading &reading = reading_;
  bool temperature = is_temperature(command);
  const Resolution &resolution = temperature ? t_resolutions[setting] : rh_resolutions[setting];
  uint16_t signal = temperature ? quantised(s_t_of(reading.t), resolution.bits)
                                : (uint16_t)(quantised(s_rh_of(reading.rh), resolution.bits) | status_humidity);
  schedule_.measured(temperature ? ReadingSchedule::Kind::temperature : ReadingSchedule::Kind::humidity);
  result_[0] = (uint8_t)(signal >> 8);
  result_[1] = (uint8_t)signal;
  result_[2] = crc8(result_, 2);
  if (reading.kind == Reading::Kind::bad_crc) result_[2] = (uint8_t)~result_[2];

  answer_ = Answer::measurement;
  hold_ = holds_master(command);
  busy_until_ns_ = now + (pace_ == Pace::typical ? resolution.typical_ns : resolution.max_ns);
  if (observer_) {
    Conversion conversion = {temperature ? Conversion::Quantity::temperature : Conversion::Quantity::humidity,
                             temperature ? reading.t : reading.rh, signal, busy_until_ns_};
    observer_->sensor_converting(now, conversion);
  }
}

bool Sht2xEmulator::answer(uint8_t *data, size_t length, uint64_t &now, uint64_t *stretch_ns) {
  if (answer_ == Answer::measurement && hold_ && now < busy_until_ns_) {
    // In hold mode the part stretches the clock until its result is ready.
    // A message through the bus seam cannot stretch, so the read returns at
    // once and the bus charges the wait to board time instead (on the real
    // clock it is not waited at all, so the part counts as done from now).
    uint64_t ready = busy_until_ns_;
    *stretch_ns += ready - now;
    busy_until_ns_ = now;
    now = ready;
  }
  if (absent() || now < busy_until_ns_ || answer_ == Answer::nothing) return false;

  memset(data, 0xFF, length);  // past its answer the part lets the bus float high
  if (answer_ == Answer::user_register) {
    if (length > 0) data[0] = user_register_;
  } else {
    memcpy(data, result_, length < sizeof result_ ? length : sizeof result_);
  }
  answer_ = Answer::nothing;
  return true;
}

}  // namespace vexo::sim
