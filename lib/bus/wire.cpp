// TwoWire: the microcontroller-style transmission calls over the bus seam.
// endTransmission(false) keeps its write for the next requestFrom, so that
// the two go out as one transfer with a repeated start.
#include "vexo_devices.h"

#include <string.h>

#include "bus/board_bus.h"
#include "bus/wire.h"
#include "runtime/clock.h"
#include "runtime/lifecycle.h"
#include "runtime/trace.h"

using namespace vexo;

TwoWire Wire;

namespace {

bool begun = false;                 // begin() called, and no end() since
bus::I2cBus *opened_bus = nullptr;  // the board's bus, once it could be opened
bool write_pending = false;        // an endTransmission(false) waits for its read

uint8_t status_of(bus::I2cResult result) {
  switch (result) {
    case bus::I2cResult::ok: return 0;
    case bus::I2cResult::nack: return 2;
    default: return 4;
  }
}

}  // namespace

// A bus that could not be opened at begin() (I2C not yet turned on, say)
// is asked for again at every use; the board has said once why it cannot.
bus::I2cBus *bus::wire_bus() {
  if (begun && !opened_bus) opened_bus = bus::open();
  return opened_bus;
}

bool bus::wire_begun() { return begun; }

void TwoWire::begin() {
  lifecycle::LibraryCall in_library;
  trace::call("TwoWire::begin");
  begun = true;
  opened_bus = bus::open();
}

void TwoWire::end() {
  lifecycle::LibraryCall in_library;
  trace::call("TwoWire::end");
  begun = false;
  opened_bus = nullptr;
}

void TwoWire::beginTransmission(uint8_t address) {
  lifecycle::LibraryCall in_library;
  trace::call("TwoWire::beginTransmission", {address});
  tx_address_ = address;
  tx_length_ = 0;
  tx_overflow_ = false;
  write_pending = false;
}

size_t TwoWire::write(uint8_t byte) { return write(&byte, 1); }

size_t TwoWire::write(const uint8_t *data, size_t length) {
  lifecycle::LibraryCall in_library;
  size_t room = buffer_size - tx_length_;
  size_t taken = length < room ? length : room;
  if (taken < length) tx_overflow_ = true;
  memcpy(tx_ + tx_length_, data, taken);
  tx_length_ += taken;
  if (trace::enabled()) {
    for (size_t i = 0; i < length; ++i)
      trace::call_result(clock::now_us(), "TwoWire::write", {data[i]}, i < taken ? 1 : 0);
  }
  return taken;
}

uint8_t TwoWire::endTransmission(bool sendStop) {
  lifecycle::LibraryCall in_library;
  uint64_t at = clock::now_us();
  uint8_t status;
  if (tx_overflow_) status = 1;
  else if (!bus::wire_bus()) status = 4;
  else if (!sendStop) {
    write_pending = true;
    status = 0;
  } else {
    status = status_of(opened_bus->write(tx_address_, tx_, tx_length_));
  }
  trace::call_result(at, "TwoWire::endTransmission", {sendStop}, status);
  return status;
}

uint8_t TwoWire::requestFrom(uint8_t address, uint8_t quantity, bool sendStop) {
  lifecycle::LibraryCall in_library;
  (void)sendStop;  // every transfer of the seam ends with a stop
  uint64_t at = clock::now_us();
  rx_length_ = rx_next_ = 0;
  size_t wanted = quantity < buffer_size ? quantity : buffer_size;
  if (wanted > 0 && bus::wire_bus()) {
    bus::I2cMessage messages[2] = {
        {tx_address_, false, tx_, tx_length_},
        {address, true, rx_, wanted},
    };
    bus::I2cMessage *first = write_pending ? &messages[0] : &messages[1];
    size_t count = write_pending ? 2 : 1;
    if (opened_bus->transfer(first, count) == bus::I2cResult::ok) rx_length_ = wanted;
  }
  write_pending = false;
  trace::call_result(at, "TwoWire::requestFrom", {address, quantity}, (long long)rx_length_);
  return (uint8_t)rx_length_;
}

int TwoWire::available() {
  lifecycle::LibraryCall in_library;
  int left = (int)(rx_length_ - rx_next_);
  trace::call_result(clock::now_us(), "TwoWire::available", {}, left);
  return left;
}

int TwoWire::read() {
  lifecycle::LibraryCall in_library;
  int value = rx_next_ < rx_length_ ? rx_[rx_next_++] : -1;
  trace::call_result(clock::now_us(), "TwoWire::read", {}, value);
  return value;
}
