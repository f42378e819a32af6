// The devices of the simulated board's bus.
#ifndef VEXO_SIM_DEVICES_H
#define VEXO_SIM_DEVICES_H

#include <memory>
#include <string>

#include "datasheets/ssd1306.h"
#include "sim/i2c_emul.h"

namespace vexo::sim {

// What a panel shows: the lit pixels, as a person sees them.
class PanelModel {
public:
  virtual ~PanelModel() = default;
  virtual int width() const = 0;   // 128
  virtual int height() const = 0;  // 64
  virtual bool lit(int x, int y) const = 0;  // dark when the display is off
};

// The panel emulator the configuration asks for (SSD1306 or SH1106); *view
// is set to what it shows.
std::unique_ptr<I2cEmulator> make_panel(ssd1306::Controller controller, PanelModel **view);

// The SHT2x serving the readings of VEXO_SHT2X ("" for the default drift).
// A malformed list sets *error and gives nullptr.
std::unique_ptr<I2cEmulator> make_sensor(const std::string &readings, std::string *error);

}  // namespace vexo::sim

#endif
