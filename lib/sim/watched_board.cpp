#include "sim/watched_board.h"

#include "datasheets/sht2x.h"
#include "runtime/clock.h"

namespace vexo::sim {

WatchedBoard::WatchedBoard(std::unique_ptr<Board> board, const Settings &settings)
    : board_(std::move(board)), settings_(settings), panel_(settings.panel, &relay_) {}

// The refresh thread ends before the observer goes.
WatchedBoard::~WatchedBoard() { refresh_.reset(); }

void WatchedBoard::watch(std::unique_ptr<Observer> observer) {
  owned_ = std::move(observer);
  observer_ = owned_.get();
  if (observer_->wants_refresh()) refresh_ = std::make_unique<ViewRefresh>(*observer_);
}

void WatchedBoard::changed(int gpio) {
  Pins pins = {pins::gpio_count, output_, level_, pull_};
  observer_->pin_changed(clock::now_ns(), gpio, pins);
}

void WatchedBoard::pin_mode(int gpio, int mode) {
  board_->pin_mode(gpio, mode);
  bool output = mode == 1;
  if (output && output_[gpio]) return;  // keeps its level
  output_[gpio] = output;
  pull_[gpio] = mode == 2 ? Pins::pull_up : mode == 3 ? Pins::pull_down : Pins::no_pull;
  level_[gpio] = output ? false : mode == 2;  // an input shows what it reads once it is read
  changed(gpio);
}

void WatchedBoard::pin_write(int gpio, bool high) {
  board_->pin_write(gpio, high);
  if (output_[gpio] && level_[gpio] == high) return;
  output_[gpio] = true;
  level_[gpio] = high;
  changed(gpio);
}

// Shown lit while its duty is at least half.
void WatchedBoard::pin_pwm(int gpio, int duty) {
  board_->pin_pwm(gpio, duty);
  output_[gpio] = true;
  level_[gpio] = duty >= 128;
  changed(gpio);
}

bool WatchedBoard::pin_read(int gpio) {
  bool level = board_->pin_read(gpio);
  if (!output_[gpio] && level_[gpio] != level) {
    level_[gpio] = level;
    changed(gpio);
  }
  return level;
}

bus::I2cBus *WatchedBoard::i2c() {
  bus_.inner = board_->i2c();
  return bus_.inner ? &bus_ : nullptr;
}

bus::I2cResult WatchedBoard::WatchedBus::transfer(bus::I2cMessage *messages, size_t count) {
  bus::I2cResult result = inner->transfer(messages, count);
  board_.saw(messages, count, result);
  return result;
}

namespace {

bool is_measurement(uint8_t command) {
  return command == sht2x::trigger_t_measurement_hold_master || command == sht2x::trigger_t_measurement_no_hold_master ||
         command == sht2x::trigger_rh_measurement_hold_master || command == sht2x::trigger_rh_measurement_no_hold_master;
}

Conversion::Quantity quantity_of(uint8_t command) {
  bool t = command == sht2x::trigger_t_measurement_hold_master || command == sht2x::trigger_t_measurement_no_hold_master;
  return t ? Conversion::Quantity::temperature : Conversion::Quantity::humidity;
}

}  // namespace

// The panel's messages go to its emulator as written (a transfer that
// failed went nowhere, as far as is known). A measurement's three bytes are
// what the driver makes of them; a measurement not acknowledged, or read
// with a broken checksum, gives it none. (A read not acknowledged is a
// conversion not done yet: the driver asks again.)
void WatchedBoard::saw(const bus::I2cMessage *messages, size_t count, bus::I2cResult result) {
  uint64_t now = clock::now_ns();
  bool ok = result == bus::I2cResult::ok;
  for (size_t i = 0; i < count; ++i) {
    const bus::I2cMessage &m = messages[i];
    if (m.address == settings_.panel_address) {
      if (!m.read && ok) panel_.write(m.data, m.length, now);
    } else if (m.address == settings_.sensor_address && !m.read) {
      if (m.length < 1 || !is_measurement(m.data[0])) continue;
      sensor_command_ = ok ? m.data[0] : -1;
      if (!ok) observer_->sensor_silent(now, quantity_of(m.data[0]));
    } else if (m.address == settings_.sensor_address && m.length == 3 && sensor_command_ >= 0 && ok) {
      Conversion::Quantity quantity = quantity_of((uint8_t)sensor_command_);
      sensor_command_ = -1;
      if (sht2x::crc8(m.data, 2) != m.data[2]) {
        observer_->sensor_silent(now, quantity);
        continue;
      }
      Conversion conversion = {quantity, 0, (uint16_t)(m.data[0] << 8 | m.data[1]), now};
      observer_->sensor_converting(now, conversion);
    }
  }
}

void WatchedBoard::call_returned() {
  observer_->call_returned(clock::now_ns());
  if (refresh_) refresh_->call_returned();
}

void WatchedBoard::before_wait(uint64_t ns) { observer_->before_wait(clock::now_ns(), ns); }
void WatchedBoard::before_message() { observer_->before_message(); }
void WatchedBoard::finish() { observer_->finish(clock::now_ns()); }

}  // namespace vexo::sim
