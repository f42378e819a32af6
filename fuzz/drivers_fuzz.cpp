// The display and sensor drivers against a bus that answers wrongly: any
// result for any transfer (an acknowledge, a NACK, a failed bus), any bytes
// for a read, any longest write. The drivers never write a message longer
// than the bus takes, never read past what they asked for, and say what
// failed; a measurement they take as good has its status bits cleared.
//
// Input: the bus's longest write (1 byte: 0 for none), then the answers,
// used in turn and again from the start: a byte's low two bits are the
// result of a transfer, the byte itself what a read gets.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <initializer_list>

#include "bus/i2c_bus.h"
#include "devices/oled_driver.h"
#include "devices/sht2x_driver.h"
#include "runtime/clock.h"

using namespace vexo;

namespace {

class WrongBus final : public bus::I2cBus {
public:
  WrongBus(const uint8_t *answers, size_t count, size_t longest)
      : answers_(answers), count_(count), longest_(longest) {}

  bus::I2cResult transfer(bus::I2cMessage *messages, size_t count) override {
    for (size_t m = 0; m < count; ++m) {
      if (!messages[m].read && messages[m].length > longest_) abort();
      if (messages[m].read)
        for (size_t i = 0; i < messages[m].length; ++i) messages[m].data[i] = next();
    }
    switch (next() & 3) {
      case 0: return bus::I2cResult::nack;
      case 1: return bus::I2cResult::error;
      default: return bus::I2cResult::ok;
    }
  }
  size_t max_write_length() const override { return longest_; }
  bool answers_at_once() const override { return true; }

private:
  uint8_t next() { return count_ ? answers_[at_++ % count_] : 0; }
  const uint8_t *answers_;
  size_t count_, longest_, at_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 1) return 0;
  // The panel driver needs 8 bytes a message (an address set-up) and asks
  // for no less; the fuzzer's bus takes from that up.
  size_t longest = data[0] ? 7 + data[0] : SIZE_MAX;
  clock::start(true);
  WrongBus bus(data + 1, size - 1, longest);

  for (ssd1306::Controller controller : {ssd1306::Controller::ssd1306, ssd1306::Controller::sh1106}) {
    OledDriver panel(bus, 0x3C, controller);
    FrameBytes frame;
    for (int pass = 0; pass < 3; ++pass) {
      memset(frame, 0, sizeof frame);
      for (size_t i = 0; i < size; ++i) frame[(i + pass) % frame_pages][(i * 7 + pass) % frame_width] = data[i];
      bus::I2cResult result = panel.push(frame, pass == 2);
      if (result != bus::I2cResult::ok && result != bus::I2cResult::nack && result != bus::I2cResult::error) abort();
    }
  }
  for (sht2x::Measurement what : {sht2x::Measurement::humidity, sht2x::Measurement::temperature}) {
    uint16_t ticks = 0xFFFF;
    sht2x::Failure failure = sht2x::measure(bus, 0x40, what, &ticks);
    if (failure == sht2x::Failure::none && (ticks & 3) != 0) abort();
    if (!sht2x::describe(failure) || !*sht2x::describe(failure)) abort();
  }
  return 0;
}
