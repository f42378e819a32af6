#include "bus/board_bus.h"

#include <inttypes.h>
#include <stdio.h>

#include "runtime/board.h"
#include "runtime/clock.h"

namespace vexo::bus {
namespace {

FILE *log_file = nullptr;
uint32_t clock_hz = 100000;

void log_message(uint64_t at_us, const I2cMessage &m, I2cResult result) {
  fprintf(log_file, "%" PRIu64 " 0x%02x %c ", at_us, m.address, m.read ? 'r' : 'w');
  bool show_data = result == I2cResult::ok || !m.read;
  if (m.length == 0 || !show_data) fputc('-', log_file);
  else
    for (size_t i = 0; i < m.length; ++i) fprintf(log_file, "%02x", m.data[i]);
  if (result == I2cResult::nack) fputs(" nack", log_file);
  if (result == I2cResult::error) fputs(" error", log_file);
  fputc('\n', log_file);
}

class BoardBus final : public I2cBus {
public:
  void use(I2cBus &inner) { inner_ = &inner; }

  I2cResult transfer(I2cMessage *messages, size_t count) override {
    uint64_t at_us = clock::now_us();
    I2cResult result = inner_->transfer(messages, count);
    if (log_file)
      for (size_t i = 0; i < count; ++i) log_message(at_us, messages[i], result);
    clock::charge_ns(transfer_ns(messages, count, clock_hz));
    return result;
  }

  size_t max_write_length() const override { return inner_->max_write_length(); }

private:
  I2cBus *inner_ = nullptr;
};

}  // namespace

I2cBus *open() {
  // One wrapper for the life of the process, always around the bus of the
  // board in use, so drivers may keep it.
  static BoardBus wrapper;
  Board *b = board();
  I2cBus *inner = b ? b->i2c() : nullptr;
  if (!inner) return nullptr;
  wrapper.use(*inner);
  return &wrapper;
}

void set_clock_hz(uint32_t hz) { clock_hz = hz; }

bool open_log(const char *path) {
  log_file = fopen(path, "w");
  if (log_file) setvbuf(log_file, nullptr, _IOFBF, 1 << 16);
  return log_file != nullptr;
}

void finish_log() {
  if (log_file) fflush(log_file);
}

}  // namespace vexo::bus
