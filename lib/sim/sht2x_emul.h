// An SHT2x on the emulated bus, as the datasheet describes the part:
// measurements in hold and no-hold mode at the resolution its user
// register sets, the user register itself and the soft reset. Results are
// the part's raw ticks with their status bits and CRC.
#ifndef VEXO_SIM_SHT2X_EMUL_H
#define VEXO_SIM_SHT2X_EMUL_H

#include <stddef.h>
#include <stdint.h>

#include <utility>

#include "sim/i2c_emul.h"
#include "sim/readings.h"

namespace vexo::sim {

// Someone beside the board's own readings: a user who sets what the part
// measures from outside, and wants to hear what it answered.
class SensorTap {
public:
  virtual ~SensorTap() = default;
  // What the part measures instead of the scheduled reading. Asked once
  // per command, so that a change reaches the next conversion, never one
  // already under way.
  virtual Reading measuring(const Reading &scheduled) = 0;
  // The driver read a result (value by the datasheet's formula) or got
  // none (NaN: no answer, or a broken checksum).
  virtual void answered(bool temperature, float value) = 0;
};

class Sht2xEmulator final : public I2cEmulator {
public:
  // How long a conversion takes: the datasheet's typical time, or its
  // maximum, which a driver must be prepared to wait for.
  enum class Pace { typical, slowest };

  explicit Sht2xEmulator(ReadingSchedule schedule, Pace pace = Pace::typical)
      : schedule_(std::move(schedule)), pace_(pace) {}

  bool write(const uint8_t *data, size_t length) override;
  bool read(uint8_t *data, size_t length) override;

  // The tap is not owned; nullptr for none.
  void set_tap(SensorTap *tap) { tap_ = tap; }

  static constexpr uint8_t default_user_register = 0x02;  // 12/14 bit, heater off, OTP reload off

private:
  enum class Answer { nothing, measurement, user_register };

  bool absent() const { return reading_.kind == Reading::Kind::no_answer; }
  void start_measurement(uint8_t command, uint64_t now);
  float answered_value() const;  // what the driver makes of result_

  ReadingSchedule schedule_;
  Pace pace_;
  SensorTap *tap_ = nullptr;
  Reading reading_;                 // what the part measures, as of the last command
  uint8_t user_register_ = default_user_register;
  Answer answer_ = Answer::nothing;
  bool hold_ = false;               // the pending measurement holds the clock
  uint8_t result_[3] = {};          // MSB, LSB with status, CRC
  bool result_temperature_ = false;
  uint64_t busy_until_ns_ = 0;      // a conversion or a soft reset runs until then
  bool temperature_taken_ = false;  // move on at the next command, so that a
                                    // "nack" next does not swallow this result
};

}  // namespace vexo::sim

#endif
