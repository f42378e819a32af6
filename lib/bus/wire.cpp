// TwoWire: the microcontroller-style transmission calls over the bus seam.
// endTransmission(false) keeps its write for the next requestFrom, so that
// the two go out as one transfer with a repeated start.
#include "vexo_devices.h"

#include <string.h>

#include "bus/board_bus.h"
#include "runtime/sketch_call.h"
#include "runtime/run.h"

using namespace vexo;

TwoWire Wire;

namespace {

// endTransmission's status of a transfer.
uint8_t status_of(bus::I2cResult result) {
  switch (result) {
    case bus::I2cResult::ok: return 0;
    case bus::I2cResult::nack: return 2;
    default: return 4;
  }
}

// The board's bus once begin() has been called; nullptr while it cannot be
// opened. Each use asks again, so a bus missing at begin() (I2C turned on
// while the sketch runs) is found by the next transfer; the board has said
// once why it cannot be opened.
bus::I2cBus *opened(bool began) { return began ? bus::board_bus() : nullptr; }

}  // namespace

void TwoWire::begin() {
  SketchCall call("TwoWire::begin");
  began_ = true;
  bus::board_bus();  // so that a missing bus is said at once
}

void TwoWire::end() {
  SketchCall call("TwoWire::end");
  began_ = false;
}

void TwoWire::beginTransmission(uint8_t address) {
  SketchCall call("TwoWire::beginTransmission", {address});
  tx_address_ = address;
  tx_length_ = 0;
  tx_overflow_ = false;
  write_pending_ = false;
}

size_t TwoWire::write(uint8_t byte) { return write(&byte, 1); }

size_t TwoWire::write(const uint8_t *data, size_t length) {
  // Traced a line per byte, each with whether it was taken.
  SketchCall call = SketchCall::returning("TwoWire::write");
  size_t room = buffer_size - tx_length_;
  size_t taken = length < room ? length : room;
  if (taken < length) tx_overflow_ = true;
  memcpy(tx_ + tx_length_, data, taken);
  tx_length_ += taken;
  Trace &trace = current_run().trace();
  if (trace.enabled()) {
    for (size_t i = 0; i < length; ++i) {
      long byte = data[i];
      trace.call_result(call.at_us(), "TwoWire::write", &byte, 1, i < taken ? 1 : 0);
    }
  }
  return taken;
}

uint8_t TwoWire::endTransmission(bool sendStop) {
  SketchCall call = SketchCall::returning("TwoWire::endTransmission", {sendStop});
  bus::I2cBus *bus = opened(began_);
  uint8_t status;
  if (tx_overflow_) status = 1;
  else if (!bus) status = 4;
  else if (!sendStop) {
    write_pending_ = true;
    status = 0;
  } else {
    status = status_of(bus->write(tx_address_, tx_, tx_length_));
  }
  return call.result(status);
}

uint8_t TwoWire::requestFrom(uint8_t address, uint8_t quantity, bool sendStop) {
  SketchCall call = SketchCall::returning("TwoWire::requestFrom", {address, quantity});
  (void)sendStop;  // every transfer of the seam ends with a stop
  bus::I2cBus *bus = opened(began_);
  rx_length_ = rx_next_ = 0;
  size_t wanted = quantity < buffer_size ? quantity : buffer_size;
  if (bus && wanted > 0) {
    bus::I2cMessage messages[2] = {
        {tx_address_, false, tx_, tx_length_},
        {address, true, rx_, wanted},
    };
    bus::I2cMessage *first = write_pending_ ? &messages[0] : &messages[1];
    size_t count = write_pending_ ? 2 : 1;
    if (bus->transfer(first, count) == bus::I2cResult::ok) rx_length_ = wanted;
  }
  write_pending_ = false;
  return call.result((uint8_t)rx_length_);
}

int TwoWire::available() {
  SketchCall call = SketchCall::returning("TwoWire::available");
  return call.result((int)(rx_length_ - rx_next_));
}

int TwoWire::read() {
  SketchCall call = SketchCall::returning("TwoWire::read");
  return call.result(rx_next_ < rx_length_ ? rx_[rx_next_++] : -1);
}
