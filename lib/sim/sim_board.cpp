#include "sim/sim_board.h"

#include "runtime/clock.h"
#include "sim/devices.h"
#include "sim/sht2x_emul.h"

namespace vexo::sim {

std::unique_ptr<SimBoard> SimBoard::make(const Settings &settings, std::string *error) {
  std::unique_ptr<SimBoard> board(new SimBoard);
  board->panel_ = make_panel(settings.panel, board->observers_, &board->panel_view_);
  board->bus_.attach(settings.panel_address, board->panel_.get());
  board->sensor_ = make_sensor(settings.readings, board->observers_, error, &board->sensor_part_);
  if (!board->sensor_) return nullptr;
  board->bus_.attach(settings.sensor_address, board->sensor_.get());
  return board;
}

void SimBoard::pin_mode(int gpio, int mode) {
  if (output_[gpio] && mode == 1) return;  // keeps its level
  output_[gpio] = mode == 1;
  level_[gpio] = false;  // a new output starts low; an input reads low
  pin_changed(gpio);
}

void SimBoard::pin_write(int gpio, bool high) {
  if (level_[gpio] == high) return;
  level_[gpio] = high;
  pin_changed(gpio);
}

// An input reads what a user drives it to, else low.
bool SimBoard::pin_read(int gpio) {
  if (!output_[gpio] && inputs_) return inputs_->input_level(gpio);
  return level_[gpio];
}

void SimBoard::drive_from(BoardInputs *inputs) {
  inputs_ = inputs;
  if (sensor_part_) sensor_part_->drive_from(inputs);
}

void SimBoard::pin_changed(int gpio) {
  observers_.pin_changed(clock::now_ns(), gpio, Pins{pins::gpio_count, output_, level_});
}

void SimBoard::watch(std::unique_ptr<Observer> observer) {
  if (observer->wants_refresh() && !refresh_) refresh_ = std::make_unique<ViewRefresh>(observers_);
  observers_.add(std::move(observer));
}

void SimBoard::call_returned() {
  observers_.call_returned(clock::now_ns());
  if (refresh_) refresh_->call_returned();
}
void SimBoard::before_wait(uint64_t ns) { observers_.before_wait(clock::now_ns(), ns); }
void SimBoard::before_message() { observers_.before_message(); }
void SimBoard::finish() { observers_.finish(clock::now_ns()); }

void SimBoard::Observers::pin_changed(uint64_t at_ns, int gpio, const Pins &pins) {
  for (auto &o : list_) o->pin_changed(at_ns, gpio, pins);
}
void SimBoard::Observers::panel_changed(uint64_t at_ns, const PanelModel &panel) {
  for (auto &o : list_) o->panel_changed(at_ns, panel);
}
void SimBoard::Observers::sensor_converting(uint64_t at_ns, const Conversion &conversion) {
  for (auto &o : list_) o->sensor_converting(at_ns, conversion);
}
void SimBoard::Observers::sensor_silent(uint64_t at_ns, Conversion::Quantity quantity) {
  for (auto &o : list_) o->sensor_silent(at_ns, quantity);
}
void SimBoard::Observers::call_returned(uint64_t at_ns) {
  for (auto &o : list_) o->call_returned(at_ns);
}
void SimBoard::Observers::refresh(uint64_t at_ns) {
  for (auto &o : list_) o->refresh(at_ns);
}
void SimBoard::Observers::before_wait(uint64_t at_ns, uint64_t ns) {
  for (auto &o : list_) o->before_wait(at_ns, ns);
}
void SimBoard::Observers::before_message() {
  for (auto &o : list_) o->before_message();
}
void SimBoard::Observers::finish(uint64_t at_ns) {
  for (auto &o : list_) o->finish(at_ns);
}

}  // namespace vexo::sim
