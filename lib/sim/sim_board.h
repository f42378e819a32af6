// The simulated board: GPIO levels in memory, an emulated I2C bus with the
// kit's panel and sensor on it, and what a user sees of them (the terminal
// view, the pin trace, the picture of the panel).
#ifndef VEXO_SIM_SIM_BOARD_H
#define VEXO_SIM_SIM_BOARD_H

#include <memory>
#include <string>

#include "pins/pins.h"
#include "datasheets/ssd1306.h"
#include "runtime/board.h"
#include "sim/devices.h"
#include "sim/i2c_emul.h"
#include "sim/png_writer.h"
#include "sim/term_view.h"
#include "sim/vcd.h"

namespace vexo::sim {

class SimBoard final : public Board {
public:
  struct Settings {
    ssd1306::Controller panel = ssd1306::Controller::ssd1306;
    uint8_t panel_address = 0x3C;
    uint8_t sensor_address = 0x40;
    std::string readings;  // the sensor's reading list; empty: the drifting air
    std::string vcd, png;  // output files, empty when off
    unsigned png_scale = 1;
    bool view = false;  // the terminal view on stderr
  };

  // nullptr and *error when the settings cannot be served (an output file
  // that cannot be written, a malformed reading list).
  static std::unique_ptr<SimBoard> make(const Settings &settings, std::string *error);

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
  std::string png_path_;
  unsigned png_scale_ = 1;
  bool png_failed_ = false;
};

}  // namespace vexo::sim

#endif
