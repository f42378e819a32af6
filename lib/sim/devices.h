// The devices of the simulated board's bus.
#ifndef VEXO_SIM_DEVICES_H
#define VEXO_SIM_DEVICES_H

#include <memory>
#include <string>

#include "runtime/config.h"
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
std::unique_ptr<I2cEmulator> make_panel(Config::Panel controller, PanelModel **view);

class Sht2xEmulator;

// The SHT2x serving the readings of VEXO_SHT2X ("" for the default drift);
// *part, when given, is set to it. A malformed list sets *error and gives nullptr.
std::unique_ptr<I2cEmulator> make_sensor(const std::string &readings, std::string *error,
                                         Sht2xEmulator **part = nullptr);

}  // namespace vexo::sim

#endif
