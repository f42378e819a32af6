// The simulated board: GPIO levels in memory, an emulated I2C bus with the
// kit's panel and sensor on it, and what a user sees of them (the terminal
// view, the pin trace, the picture of the panel).
#ifndef VEXO_SIM_SIM_BOARD_H
#define VEXO_SIM_SIM_BOARD_H

#include <memory>
#include <string>

#include "pins/pins.h"
#include "runtime/board.h"
#include "runtime/config.h"
#include "sim/devices.h"
#include "sim/i2c_emul.h"
#include "sim/png_writer.h"
#include "sim/term_view.h"
#include "sim/vcd.h"

namespace vexo::sim {

class SimBoard final : public Board {
public:
  // nullptr and *error when the configuration cannot be served (an output
  // file that cannot be written, a malformed reading list).
  static std::unique_ptr<SimBoard> make(const Config &config, bool view, std::string *error);

  const char *name() const override { return "simulated"; }
  void pin_mode(int gpio, int mode) override;
  void pin_write(int gpio, bool high) override;
  bool pin_read(int gpio) override;
  bus::I2cBus *i2c() override { return &bus_; }
  void panel_pushed() override;
  void before_sleep(uint64_t ns) override;

  // Clears the terminal view from the screen so a message can take its place.
  void before_message() override {
    if (view_) view_->make_room();
  }
  // Finishes the pin trace and the view.
  void finish() override;

  bool output(int gpio) const { return output_[gpio]; }
  bool level(int gpio) const { return level_[gpio]; }
  EmulatedBus &emulated_bus() { return bus_; }
  const PanelModel *panel() const { return panel_view_; }

private:
  SimBoard() = default;

  bool output_[pins::gpio_count] = {};
  bool level_[pins::gpio_count] = {};
  EmulatedBus bus_;
  std::unique_ptr<I2cEmulator> panel_, sensor_;
  PanelModel *panel_view_ = nullptr;
  VcdWriter vcd_;
  std::unique_ptr<TermView> view_;
  std::unique_ptr<OutputFile> png_;  // written at the first push, not before
  unsigned png_scale_ = 1;
};

}  // namespace vexo::sim

#endif
