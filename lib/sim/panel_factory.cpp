#include "sim/device_emulators.h"
#include "sim/ssd1306_emul.h"

namespace vexo::sim {

std::unique_ptr<I2cEmulator> make_panel(ssd1306::Controller controller, Observer &observer, PanelModel **view) {
  auto panel = std::make_unique<Ssd1306Emulator>(controller, &observer);
  *view = panel.get();
  return panel;
}

}  // namespace vexo::sim
