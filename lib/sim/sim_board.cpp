#include "sim/sim_board.h"

#include <time.h>

#include "runtime/clock.h"
#include "sim/device_emulators.h"
#include "sim/sht2x_emul.h"

namespace vexo::sim {

std::unique_ptr<SimBoard> SimBoard::make(const Settings &settings, std::string *error) {
  std::unique_ptr<SimBoard> board(new SimBoard);
  board->panel_ = make_panel(settings.panel, board->observers_, &board->panel_view_);
  board->bus_.attach(settings.panel_address, board->panel_.get());
  board->sensor_ = make_sensor(settings.readings, board->observers_, error, &board->sensor_part_);
  if (!board->sensor_) return nullptr;
  board->bus_.attach(settings.sensor_address, board->sensor_.get());
  if (!settings.inputs.empty() && !parse_input_script(settings.inputs, &board->script_, error)) return nullptr;
  for (int gpio = 0; gpio < pins::gpio_count; ++gpio) board->drive_[gpio] = board->user_drive_[gpio] = -1;
  return board;
}

void SimBoard::pin_mode(int gpio, int mode) {
  uint64_t now = clock::now_ns();
  drive_inputs(now);
  if (output_[gpio] && mode == 1) return;  // keeps its level, and its PWM
  output_[gpio] = mode == 1;
  pull_[gpio] = mode == 2 ? Pins::pull_up : mode == 3 ? Pins::pull_down : Pins::no_pull;
  pwm_[gpio] = pins::PwmWave();
  edges_[gpio] = no_edges;
  level_[gpio] = !output_[gpio] && input_level(gpio);  // a new output starts low
  pin_changed(gpio, now);
}

void SimBoard::pin_write(int gpio, bool high) {
  uint64_t now = clock::now_ns();
  drive_inputs(now);
  if (level_[gpio] == high && !pwm_[gpio].on()) return;
  level_[gpio] = high;
  pwm_[gpio] = pins::PwmWave();
  pin_changed(gpio, now);
}

// A new duty takes over at once; the periods keep the phase they had.
void SimBoard::pin_pwm(int gpio, int duty) {
  uint64_t now = clock::now_ns();
  drive_inputs(now);
  if (!output_[gpio]) pin_mode(gpio, 1);
  pins::PwmWave &wave = pwm_[gpio];
  uint64_t high_ns = (uint64_t)duty * pins::pwm_step_ns;
  if (wave.on() && wave.high_ns == high_ns) return;
  if (!wave.on()) wave.anchor_ns = now;
  wave.high_ns = high_ns;
  level_[gpio] = wave.level_at(now);
  pin_changed(gpio, now);
}

bool SimBoard::pin_read(int gpio) {
  uint64_t now = clock::now_ns();
  drive_inputs(now);
  if (output_[gpio] && pwm_[gpio].on()) return pwm_[gpio].level_at(now);
  return level_[gpio];
}

void SimBoard::pin_edges(int gpio, Edges edges) {
  drive_inputs(clock::now_ns());
  edges_[gpio] = output_[gpio] ? no_edges : edges;
}

void SimBoard::take_edges(std::vector<Edge> *edges) {
  drive_inputs(clock::now_ns());
  edges->insert(edges->end(), edges_seen_.begin(), edges_seen_.end());
  edges_seen_.clear();
}

uint64_t SimBoard::next_input_ns() {
  drive_inputs(clock::now_ns());
  return script_next_ < script_.size() ? script_[script_next_].at_ns : UINT64_MAX;
}

// The user's inputs are looked at, not told: while a pin waits for edges
// the user may make, a wait looks every 10 ms.
bool SimBoard::wait_for_edge(uint64_t ns) {
  if (!inputs_) return false;
  bool watching = false;
  for (Edges e : edges_) watching = watching || e != no_edges;
  if (!watching) return false;
  const uint64_t look_ns = 10000000;
  uint64_t slice = ns < look_ns ? ns : look_ns;
  timespec request = {(time_t)(slice / 1000000000u), (long)(slice % 1000000000u)};
  clock_nanosleep(CLOCK_MONOTONIC, 0, &request, nullptr);
  return true;
}

void SimBoard::drive_inputs(uint64_t now_ns) {
  while (script_next_ < script_.size() && script_[script_next_].at_ns <= now_ns) {
    const InputChange &change = script_[script_next_++];
    drive(change.gpio, change.level, change.at_ns);
  }
  if (!inputs_) return;
  for (int gpio = 0; gpio < pins::gpio_count; ++gpio) {
    int user = inputs_->input_drive(gpio);
    if (user == user_drive_[gpio]) continue;
    user_drive_[gpio] = (int8_t)user;
    if (user >= 0) drive(gpio, user == 1, now_ns);
  }
}

void SimBoard::drive(int gpio, bool level, uint64_t at_ns) {
  drive_[gpio] = level ? 1 : 0;
  if (output_[gpio] || input_level(gpio) == level_[gpio]) return;
  level_[gpio] = input_level(gpio);
  if (edges_[gpio] & (level_[gpio] ? rising : falling)) edges_seen_.push_back({gpio, level_[gpio], at_ns});
  // The views hear of it now: a bus transfer may have carried board time
  // past the change, and they take their events in order.
  pin_changed(gpio, clock::now_ns());
}

void SimBoard::drive_from(BoardInputs *inputs) {
  inputs_ = inputs;
  if (sensor_part_) sensor_part_->drive_from(inputs);
}

void SimBoard::pin_changed(int gpio, uint64_t at_ns) {
  observers_.pin_changed(at_ns, gpio, Pins{pins::gpio_count, output_, level_, pull_, pwm_});
}

void SimBoard::watch(std::unique_ptr<Observer> observer) {
  if (observer->wants_refresh() && !refresh_) refresh_ = std::make_unique<ViewRefresh>(observers_);
  observers_.add(std::move(observer));
}

void SimBoard::call_returned() {
  drive_inputs(clock::now_ns());
  observers_.call_returned(clock::now_ns());
  if (refresh_) refresh_->call_returned();
}
void SimBoard::before_wait(uint64_t ns) {
  drive_inputs(clock::now_ns());
  observers_.before_wait(clock::now_ns(), ns);
}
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
