// The simulated board: GPIO levels in memory and an emulated I2C bus with
// the kit's panel and sensor on it. It watches itself: its pins and its
// emulators report every change to the observers it owns (the terminal
// view, the pin trace, the picture of the panel; see sim/observer.h).
#ifndef VEXO_SIM_SIM_BOARD_H
#define VEXO_SIM_SIM_BOARD_H

#include <stdint.h>

#include <memory>
#include <string>
#include <vector>

#include "datasheets/ssd1306.h"
#include "pins/pins.h"
#include "runtime/board.h"
#include "runtime/run_observer.h"
#include "sim/i2c_emul.h"
#include "sim/input_script.h"
#include "sim/inputs.h"
#include "sim/observer.h"
#include "sim/panel_model.h"
#include "sim/view_refresh.h"

namespace vexo::sim {

class Sht2xEmulator;

class SimBoard final : public Board, public RunObserver {
public:
  struct Settings {
    ssd1306::Controller panel = ssd1306::Controller::ssd1306;
    uint8_t panel_address = 0x3C;
    uint8_t sensor_address = 0x40;
    std::string readings;  // the sensor's reading list; empty: the drifting air
    std::string inputs;    // the input script (VEXO_INPUTS); empty: none
  };

  // nullptr and *error when the settings cannot be served (a malformed
  // reading list or input script).
  static std::unique_ptr<SimBoard> make(const Settings &settings, std::string *error);

  const char *name() const override { return "simulated"; }
  void pin_mode(int gpio, int mode) override;
  void pin_write(int gpio, bool high) override;
  bool pin_read(int gpio) override;
  void pin_pwm(int gpio, int duty) override;
  void pin_edges(int gpio, Edges edges) override;
  void take_edges(std::vector<Edge> *edges) override;
  uint64_t next_input_ns() override;
  bool wait_for_edge(uint64_t ns) override;
  bus::I2cBus *i2c() override { return &bus_; }

  // Adds an observer; the board owns it from now on.
  void watch(std::unique_ptr<Observer> observer);
  // Lets a user drive the input pins and the sensor (not owned; nullptr
  // for none, when input pins read their pull or the script, and the
  // sensor keeps its schedule).
  void drive_from(BoardInputs *inputs);

  // The moments of the run, passed on to the observers.
  void call_returned() override;
  void before_wait(uint64_t ns) override;
  void before_message() override;
  // The run ends: each observer finishes. Called once.
  void finish() override;

  bool output(int gpio) const { return output_[gpio]; }
  bool level(int gpio) const { return level_[gpio]; }
  EmulatedBus &emulated_bus() { return bus_; }
  const PanelModel *panel() const { return panel_view_; }

private:
  // Every event goes to every observer, in the order they were added.
  class Observers final : public Observer {
  public:
    void add(std::unique_ptr<Observer> observer) { list_.push_back(std::move(observer)); }
    void pin_changed(uint64_t at_ns, int gpio, const Pins &pins) override;
    void panel_changed(uint64_t at_ns, const PanelModel &panel) override;
    void sensor_converting(uint64_t at_ns, const Conversion &conversion) override;
    void sensor_silent(uint64_t at_ns, Conversion::Quantity quantity) override;
    void call_returned(uint64_t at_ns) override;
    void refresh(uint64_t at_ns) override;
    void before_wait(uint64_t at_ns, uint64_t ns) override;
    void before_message() override;
    void finish(uint64_t at_ns) override;

  private:
    std::vector<std::unique_ptr<Observer>> list_;
  };

  SimBoard() = default;
  void pin_changed(int gpio, uint64_t at_ns);
  // Applies what drove the inputs up to board time now: the script's
  // entries, at their own times, and what the user set since the last look.
  void drive_inputs(uint64_t now_ns);
  void drive(int gpio, bool level, uint64_t at_ns);
  // What an input reads: what drives it last, else its pull (none: low).
  bool input_level(int gpio) const { return drive_[gpio] >= 0 ? drive_[gpio] == 1 : pull_[gpio] == Pins::pull_up; }

  bool output_[pins::gpio_count] = {};
  bool level_[pins::gpio_count] = {};
  uint8_t pull_[pins::gpio_count] = {};
  pins::PwmWave pwm_[pins::gpio_count];
  int8_t drive_[pins::gpio_count];      // -1: nothing drives it
  int8_t user_drive_[pins::gpio_count]; // what inputs_ drove it to at the last look
  Edges edges_[pins::gpio_count] = {};
  std::vector<Edge> edges_seen_;
  std::vector<InputChange> script_;
  size_t script_next_ = 0;
  Observers observers_;  // before the emulators, which report to it
  EmulatedBus bus_;
  std::unique_ptr<I2cEmulator> panel_, sensor_;
  Sht2xEmulator *sensor_part_ = nullptr;
  BoardInputs *inputs_ = nullptr;
  PanelModel *panel_view_ = nullptr;
  std::unique_ptr<ViewRefresh> refresh_;  // when a live view wants it; ends before the observers go
};

}  // namespace vexo::sim

#endif
