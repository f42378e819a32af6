// An SHT2x on the emulated bus, as the datasheet describes the part:
// measurements in hold and no-hold mode at the resolution its user
// register sets, the user register itself and the soft reset. Results are
// the part's raw ticks with their status bits and CRC.
#ifndef VEXO_SIM_SHT2X_EMUL_H
#define VEXO_SIM_SHT2X_EMUL_H

#include <stddef.h>
#include <stdint.h>

#include <utility>

#include "datasheets/sht2x.h"
#include "sim/i2c_emul.h"
#include "sim/inputs.h"
#include "sim/observer.h"
#include "sim/readings.h"

namespace vexo::sim {

class Sht2xEmulator final : public I2cEmulator {
public:
  // How long a conversion takes: the datasheet's typical time, or its
  // maximum, which a driver must be prepared to wait for.
  enum class Pace { typical, slowest };

  // Each conversion it starts is reported to observer, when given.
  explicit Sht2xEmulator(ReadingSchedule schedule, Pace pace = Pace::typical, Observer *observer = nullptr)
      : schedule_(std::move(schedule)), pace_(pace), observer_(observer) {}

  bus::I2cResult transfer(bus::I2cMessage *messages, size_t count, uint64_t at_ns, uint64_t *stretch_ns) override;

  // What a user sets the part to measure, over its schedule (not owned;
  // nullptr for none).
  void drive_from(BoardInputs *inputs) { inputs_ = inputs; }

private:
  enum class Answer { nothing, measurement, user_register };

  bool absent() const { return reading_.kind == Reading::Kind::no_answer; }
  bool command(const uint8_t *data, size_t length, uint64_t now);
  bool answer(uint8_t *data, size_t length, uint64_t &now, uint64_t *stretch_ns);
  void start_measurement(uint8_t command, uint64_t now);

  ReadingSchedule schedule_;
  Pace pace_;
  Observer *observer_;
  BoardInputs *inputs_ = nullptr;
  Reading reading_;  // what the part measures, as of the last command
  uint8_t user_register_ = sht2x::user_register_default;
  Answer answer_ = Answer::nothing;
  bool hold_ = false;           // the pending measurement holds the clock
  uint8_t result_[3] = {};      // MSB, LSB with status, CRC
  uint64_t busy_until_ns_ = 0;  // a conversion or a soft reset runs until then
};

}  // namespace vexo::sim

#endif
