// The devices of the simulated board's bus.
#ifndef VEXO_SIM_DEVICE_EMULATORS_H
#define VEXO_SIM_DEVICE_EMULATORS_H

#include <memory>
#include <string>

#include "datasheets/ssd1306.h"
#include "sim/i2c_emul.h"
#include "sim/observer.h"
#include "sim/panel_model.h"

namespace vexo::sim {

// The panel emulator for the controller (SSD1306 or SH1106), reporting to
// observer; *view is set to what it shows.
std::unique_ptr<I2cEmulator> make_panel(ssd1306::Controller controller, Observer &observer, PanelModel **view);

class Sht2xEmulator;

// The SHT2x serving a reading list ("" for the default drift), reporting to
// observer; *part, when given, is set to it. A malformed list sets *error
// and gives nullptr.
std::unique_ptr<I2cEmulator> make_sensor(const std::string &readings, Observer &observer, std::string *error,
                                         Sht2xEmulator **part = nullptr);

}  // namespace vexo::sim

#endif
