#include "bus/board_bus.h"

#include <inttypes.h>
#include <stdio.h>

#include "runtime/clock.h"
#include "runtime/i2c_lines.h"
#include "runtime/run.h"

namespace vexo::bus {
namespace {

uint32_t clock_hz = 100000;

void log_message(OutputFile *log_file, uint64_t at_us, const I2cMessage &m, I2cResult result) {
  log_file->print("%" PRIu64 " 0x%02x %c ", at_us, m.address, m.read ? 'r' : 'w');
  bool show_data = result == I2cResult::ok || !m.read;
  if (m.length == 0 || !show_data) log_file->put('-');
  else {
    static const char hex[] = "0123456789abcdef";
    for (size_t i = 0; i < m.length; ++i) {
      log_file->put(hex[m.data[i] >> 4]);
      log_file->put(hex[m.data[i] & 15]);
    }
  }
  if (result == I2cResult::nack) log_file->print(" nack");
  if (result == I2cResult::error) log_file->print(" error");
  log_file->put('\n');
}

class BoardBus final : public I2cBus {
public:
  void use(I2cBus &inner, Run &run) {
    inner_ = &inner;
    run_ = &run;
  }

  // A transfer on an emulated bus takes the time it would take on the kit,
  // on either clock; a real bus takes its own, which only the virtual clock
  // has to be told.
  I2cResult transfer(I2cMessage *messages, size_t count) override {
    Clock &clock = run_->clock();
    uint64_t start_ns = clock.now_ns();
    I2cResult result = inner_->transfer(messages, count);
    if (OutputFile *log = run_->bus_log())
      for (size_t i = 0; i < count; ++i) log_message(log, start_ns / 1000, messages[i], result);
    uint64_t ns = transfer_ns(messages, count, clock_hz);
    if (inner_->answers_at_once()) clock.take_ns(start_ns, ns);
    else clock.charge_ns(ns);
    return result;
  }

  bool answers_at_once() const override { return false; }

  size_t max_write_length() const override { return inner_->max_write_length(); }

private:
  I2cBus *inner_ = nullptr;
  Run *run_ = nullptr;  // whose message log the transfers go to
};

}  // namespace

I2cBus *board_bus() {
  // One wrapper for the life of the process, always around the bus of the
  // board of the run in use, so drivers may keep it.
  static BoardBus wrapper;
  Run &run = current_run();
  Board *b = run.board();
  I2cBus *inner = b ? b->i2c() : nullptr;
  if (!inner) return nullptr;
  i2c_lines::bus_in_use();
  wrapper.use(*inner, run);
  return &wrapper;
}

void set_clock_hz(uint32_t hz) { clock_hz = hz; }

}  // namespace vexo::bus
