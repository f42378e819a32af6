#include "web/board_feed.h"

#include <string.h>

#include <algorithm>

#include "runtime/clock.h"

namespace vexo::web {

void PanelImage::copy(const sim::PanelModel &panel) {
  width_ = panel.width();
  height_ = panel.height();
  rows_.resize(row_bytes() * height_);
  for (int y = 0; y < height_; ++y) panel.packed_row(y, &rows_[(size_t)y * row_bytes()]);
}

BoardFeed::BoardFeed(const sim::PanelModel &panel, bool read_only) : read_only_(read_only) {
  panel_.copy(panel);
  for (auto &drive : input_drive_) drive.store(-1);
  changes_.resize(change_window);
  answers_.resize(answer_window);
  console_.resize(console_window);
  memset(lost_values_, 'x', sizeof lost_values_);
}

void BoardFeed::pin(uint64_t at_ns, int gpio, const sim::Pins &pins) {
  uint64_t t_us = at_ns / 1000;
  PinMode mode = pins.output[gpio] ? PinMode::output : PinMode::input;
  bool level = pins.level[gpio];
  uint8_t pull = pins.pull ? pins.pull[gpio] : (uint8_t)sim::Pins::no_pull;
  uint8_t duty = pins.pwm ? (uint8_t)(pins.pwm[gpio].high_ns / pins::pwm_step_ns) : 0;
  bool backlog;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    PinState &pin = pins_[gpio];
    char value = mode == PinMode::output ? (level ? '1' : '0') : 'z';
    if (pin.mode == mode && pin.level == level && pin.pull == pull && pin.duty == duty) return;
    if (mode == PinMode::output && std::find(outputs_.begin(), outputs_.end(), gpio) == outputs_.end())
      outputs_.push_back((uint8_t)gpio);
    pin.mode = mode;
    pin.level = level;
    pin.pull = pull;
    pin.duty = duty;
    PinChange &slot = changes_[changes_total_++ % change_window];
    if (changes_total_ > change_window) {  // the ring forgets its oldest change
      lost_values_[slot.gpio] = slot.value;
      lost_until_us_ = slot.t_us;
    }
    slot = {t_us, (uint8_t)gpio, value};
    backlog = changes_total_ - published_changes_ >= change_window / 2;
  }
  // A sketch that toggles pins without ever waiting: publish before the
  // window forgets what no reader has seen.
  if (backlog) publish(t_us);
}

void BoardFeed::panel(const sim::PanelModel &panel) {
  std::lock_guard<std::mutex> lock(mutex_);
  panel_.copy(panel);
  ++frame_;
}

void BoardFeed::measured(const sim::Reading &reading) {
  std::lock_guard<std::mutex> lock(mutex_);
  measured_ = reading;
}

void BoardFeed::answered(uint64_t t_us, bool temperature, float value) {
  std::lock_guard<std::mutex> lock(mutex_);
  answers_[answers_total_++ % answer_window] = {t_us, temperature, value};
}

void BoardFeed::printed(const char *bytes, size_t size) {
  std::lock_guard<std::mutex> lock(mutex_);
  for (const char *end = bytes + size; bytes < end;) {
    const char *newline = std::find(bytes, end, '\n');
    line_.append(bytes, std::min((size_t)(newline - bytes), console_line_max - std::min(line_.size(), console_line_max)));
    if (newline == end) break;
    console_[console_total_++ % console_window].swap(line_);
    line_.clear();
    bytes = newline + 1;
  }
}

void BoardFeed::publish(uint64_t t_us, const bool *shown) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    ++seq_;
    time_us_ = t_us;
    for (int gpio = 0; gpio < pins::gpio_count; ++gpio) {
      published_pins_[gpio] = pins_[gpio];
      if (shown && pins_[gpio].mode == PinMode::output) published_pins_[gpio].level = shown[gpio];
    }
    published_changes_ = changes_total_;
    published_answers_ = answers_total_;
    published_console_ = console_total_;
  }
  wakeup_.notify_all();
}

SensorControl BoardFeed::control() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return control_;
}

namespace {

// The entries from cursor to end of a ring of window entries holding total;
// *lost, when asked, says whether some had already fallen out.
template <class T>
std::vector<T> since(const std::vector<T> &ring, uint64_t total, uint64_t end, uint64_t cursor,
                     bool *lost = nullptr) {
  uint64_t window = ring.size();
  uint64_t first = total > window ? total - window : 0;
  if (lost) *lost = cursor < first;
  if (cursor < first) cursor = first;
  std::vector<T> out;
  for (uint64_t i = cursor; i < end; ++i) out.push_back(ring[i % window]);
  return out;
}

}  // namespace

Snapshot BoardFeed::snapshot(uint64_t changes_from, uint64_t answers_from, uint64_t console_from) const {
  Snapshot s;
  s.read_only = read_only_;
  s.paused = clock::held();
  std::lock_guard<std::mutex> lock(mutex_);
  s.seq = seq_;
  s.time_us = time_us_;
  s.frame = frame_;
  s.panel = panel_;
  for (int gpio = 0; gpio < pins::gpio_count; ++gpio) s.pins[gpio] = published_pins_[gpio];
  s.control = control_;
  s.measured = measured_;
  s.changes = since(changes_, changes_total_, published_changes_, changes_from, &s.changes_lost);
  s.answers = since(answers_, answers_total_, published_answers_, answers_from);
  s.changes_end = published_changes_;
  s.answers_end = published_answers_;
  s.console = since(console_, console_total_, published_console_, console_from);
  s.console_end = published_console_;
  return s;
}

void BoardFeed::close() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    closing_ = true;
  }
  wakeup_.notify_all();
}

bool BoardFeed::closing() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return closing_;
}

BoardFeed::Refusal BoardFeed::drive_input(int gpio, bool level) {
  if (gpio < 0 || gpio >= pins::gpio_count) return Refusal::no_such_pin;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (pins_[gpio].mode != PinMode::input) return Refusal::not_an_input;
    input_drive_[gpio].store(level ? 1 : 0, std::memory_order_relaxed);
    // Shown at once: the board may not publish again for a while.
    pins_[gpio].level = published_pins_[gpio].level = level;
    ++seq_;
  }
  wakeup_.notify_all();
  return Refusal::none;
}

bool BoardFeed::change_control(const std::function<bool(SensorControl *)> &edit) {
  std::lock_guard<std::mutex> lock(mutex_);
  return edit(&control_);
}

PinTrace BoardFeed::trace(uint64_t end_us) const {
  PinTrace trace;
  trace.end_us = end_us;
  std::lock_guard<std::mutex> lock(mutex_);
  trace.outputs = outputs_;
  trace.changes = since(changes_, changes_total_, published_changes_, 0);
  trace.lost = changes_total_ > change_window;
  trace.lost_until_us = lost_until_us_;
  memcpy(trace.lost_values, lost_values_, sizeof lost_values_);
  return trace;
}

}  // namespace vexo::web
