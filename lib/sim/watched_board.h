// A real board, watched: every call goes on to the board itself, and what
// the library did there is told to an observer (the web view) as the
// simulated board tells its own: the pins as it set them and the levels it
// read, the frames it sent to the panel (decoded from the same byte stream
// by a panel emulator of its own), the readings it took. It drives nothing
// of the board but through the sketch's own calls.
#ifndef VEXO_SIM_WATCHED_BOARD_H
#define VEXO_SIM_WATCHED_BOARD_H

#include <stdint.h>

#include <memory>

#include "bus/i2c_bus.h"
#include "pins/pins.h"
#include "runtime/board.h"
#include "runtime/run_observer.h"
#include "sim/observer.h"
#include "sim/ssd1306_emul.h"
#include "sim/view_refresh.h"

namespace vexo::sim {

class WatchedBoard final : public Board, public RunObserver {
public:
  struct Settings {
    uint8_t panel_address = 0x3C;
    uint8_t sensor_address = 0x40;
    ssd1306::Controller panel = ssd1306::Controller::ssd1306;
  };

  WatchedBoard(std::unique_ptr<Board> board, const Settings &settings);

  // What the panel shows before the first frame: the emulator's RAM.
  const PanelModel &panel() const { return panel_; }
  // The observer, owned from now on; one only.
  void watch(std::unique_ptr<Observer> observer);

  const char *name() const override { return board_->name(); }
  void pin_mode(int gpio, int mode) override;
  void pin_write(int gpio, bool high) override;
  bool pin_read(int gpio) override;
  void pin_pwm(int gpio, int duty) override;
  void pin_edges(int gpio, Edges edges) override { board_->pin_edges(gpio, edges); }
  void take_edges(std::vector<Edge> *edges) override { board_->take_edges(edges); }
  bool wait_for_edge(uint64_t ns) override { return board_->wait_for_edge(ns); }
  bus::I2cBus *i2c() override;

  void call_returned() override;
  void before_wait(uint64_t ns) override;
  void before_message() override;
  // The run ends: the observer finishes. Called once.
  void finish() override;

private:
  // The board's bus, with what passed over it told to the observer.
  class WatchedBus final : public bus::I2cBus {
  public:
    explicit WatchedBus(WatchedBoard &board) : board_(board) {}
    bus::I2cResult transfer(bus::I2cMessage *messages, size_t count) override;
    bus::I2cBus *inner = nullptr;

  private:
    WatchedBoard &board_;
  };

  void changed(int gpio);
  void saw(const bus::I2cMessage *messages, size_t count, bus::I2cResult result);

  std::unique_ptr<Board> board_;
  const Settings settings_;
  Observer quiet_;  // until watch()
  Observer *observer_ = &quiet_;
  std::unique_ptr<Observer> owned_;
  // Tells the observer of the panel emulator's changes, whoever it is by then.
  class PanelRelay final : public Observer {
  public:
    explicit PanelRelay(Observer *const &to) : to_(to) {}
    void panel_changed(uint64_t at_ns, const PanelModel &panel) override { to_->panel_changed(at_ns, panel); }

  private:
    Observer *const &to_;
  };
  PanelRelay relay_{observer_};
  Ssd1306Emulator panel_;
  int sensor_command_ = -1;  // the last measurement the sensor was asked for
  WatchedBus bus_{*this};
  bool output_[pins::gpio_count] = {};
  bool level_[pins::gpio_count] = {};
  uint8_t pull_[pins::gpio_count] = {};
  std::unique_ptr<ViewRefresh> refresh_;  // last: its thread ends before the observer goes
};

}  // namespace vexo::sim

#endif
