// Where the simulated board and the web server meet. The board's thread
// (the sketch's) records what changes and publishes it at points where the
// board stands still (before board time passes, after a display()); the
// server's threads read copies of what was last published, and hand the
// user's inputs (pin levels, what the sensor measures) the other way. Every
// critical section is a copy of a few hundred bytes at most, so the sketch
// never waits on a client.
#ifndef VEXO_WEB_BOARD_FEED_H
#define VEXO_WEB_BOARD_FEED_H

#include <stdint.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "pins/pins.h"
#include "sim/observer.h"
#include "sim/panel_model.h"
#include "sim/readings.h"
#include "web/pin_trace.h"

namespace vexo::web {

enum class PinMode : uint8_t { unset, input, output };

struct PinState {
  PinMode mode = PinMode::unset;
  bool level = false;
  uint8_t pull = sim::Pins::no_pull;  // an input's
  uint8_t duty = 0;                   // an output's PWM, 1 to 254 of 255; 0 when it holds its level
};

// One reading the sketch took: what the driver read, NaN when it got none.
struct SensorAnswer {
  uint64_t t_us;
  bool temperature;
  float value;
};

enum class Fault : uint8_t { none, nack, crc };

// What the user set the sensor to; what is not set comes from the board's
// own readings (VEXO_SHT2X or the drifting air).
struct SensorControl {
  std::optional<double> rh, t;
  Fault fault = Fault::none;
};

// A picture of the panel, frozen at a display(): its rows packed eight
// pixels a byte, the leftmost in the top bit.
class PanelImage final : public sim::PanelModel {
public:
  int width() const override { return width_; }
  int height() const override { return height_; }
  bool lit(int x, int y) const override { return rows_[(size_t)y * row_bytes() + (x >> 3)] >> (7 - (x & 7)) & 1; }
  void copy(const sim::PanelModel &panel);
  const std::vector<uint8_t> &rows() const { return rows_; }
  size_t row_bytes() const { return (size_t)(width_ + 7) / 8; }

private:
  int width_ = 128, height_ = 64;
  std::vector<uint8_t> rows_ = std::vector<uint8_t>(16 * 64);
};

// What a reader gets: the published state, and the changes and readings
// after its cursors.
struct Snapshot {
  uint64_t seq = 0;       // moves on with every publication
  uint64_t time_us = 0;   // board time at the publication
  uint64_t frame = 0;     // display() calls so far; 0: the panel was never shown
  PanelImage panel;       // as the last display() left it
  PinState pins[pins::gpio_count];
  SensorControl control;
  std::optional<sim::Reading> measured;  // the last conversion's reading
  std::vector<PinChange> changes;
  std::vector<SensorAnswer> answers;
  std::vector<std::string> console;  // lines the sketch printed
  uint64_t changes_end = 0, answers_end = 0, console_end = 0;  // cursors for the next read
  bool changes_lost = false;                  // some fell out of the window
  bool read_only = false;                     // the board is a real one: nothing is driven
  bool paused = false;                        // held still by the user
};

class BoardFeed {
public:
  static constexpr size_t change_window = 8192;  // pin changes kept
  static constexpr size_t answer_window = 1200;  // readings kept (20 minutes of climate)
  static constexpr size_t console_window = 1000;  // lines the sketch printed
  static constexpr size_t console_line_max = 4096;  // bytes of a line kept (stdout has them all)

  // panel: what the panel shows before the first display().
  explicit BoardFeed(const sim::PanelModel &panel, bool read_only = false);

  // ---- The board's thread.
  // An input's level is the one it reads (its pull, the script, the user).
  void pin(uint64_t at_ns, int gpio, const sim::Pins &pins);
  void panel(const sim::PanelModel &panel);
  void measured(const sim::Reading &reading);
  void answered(uint64_t t_us, bool temperature, float value);
  // Bytes the sketch wrote to stdout; a line is seen once it has ended.
  void printed(const char *bytes, size_t size);
  // Makes what was recorded visible to readers, and wakes them. With
  // shown, an output is published at the level given there for its GPIO
  // (the one it held for most of the time since the last publication), not
  // the one it stands at; its changes are published exactly all the same.
  void publish(uint64_t t_us, const bool *shown = nullptr);
  // The level the user drives an input to; -1 before they first do.
  int input_drive(int gpio) const { return input_drive_[gpio].load(std::memory_order_relaxed); }
  SensorControl control() const;

  // ---- The server's threads.
  // cursors of 0 ask for everything still in the windows.
  Snapshot snapshot(uint64_t changes_from = 0, uint64_t answers_from = 0, uint64_t console_from = 0) const;
  // Waits until something newer than seq is published or the deadline passes;
  // false on timeout or when the feed is closing.
  template <class Deadline>
  bool wait_newer(uint64_t seq, Deadline deadline) {
    std::unique_lock<std::mutex> lock(mutex_);
    return wakeup_.wait_until(lock, deadline, [&] { return closing_ || seq_ != seq; }) && !closing_;
  }
  // Ends every wait, for good.
  void close();
  bool closing() const;

  enum class Refusal { none, no_such_pin, not_an_input };
  Refusal drive_input(int gpio, bool level);
  // Changes the sensor control in place; false, changing nothing, when edit
  // says so.
  bool change_control(const std::function<bool(SensorControl *)> &edit);

  // The last change_window pin changes, ending at end_us, for GET /pins.vcd.
  PinTrace trace(uint64_t end_us) const;

private:
  const bool read_only_;
  mutable std::mutex mutex_;
  std::condition_variable wakeup_;
  bool closing_ = false;

  // Recorded by the board, seen by readers once published.
  PinState pins_[pins::gpio_count];
  std::vector<PinChange> changes_;  // a ring of change_window
  uint64_t changes_total_ = 0;
  std::vector<uint8_t> outputs_;        // the pins that became outputs, in order
  char lost_values_[pins::gpio_count];  // each pin's value in the last change the ring lost
  uint64_t lost_until_us_ = 0;
  std::vector<SensorAnswer> answers_;
  uint64_t answers_total_ = 0;
  std::optional<sim::Reading> measured_;
  std::vector<std::string> console_;  // a ring of console_window
  uint64_t console_total_ = 0;
  std::string line_;  // printed, not yet ended

  // The published state.
  uint64_t seq_ = 0, time_us_ = 0, frame_ = 0;
  PanelImage panel_;
  PinState published_pins_[pins::gpio_count];
  uint64_t published_changes_ = 0, published_answers_ = 0, published_console_ = 0;

  // The user's.
  SensorControl control_;
  std::atomic<int8_t> input_drive_[pins::gpio_count];
};

}  // namespace vexo::web

#endif
