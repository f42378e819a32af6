#include "sim/devices.h"

namespace vexo::sim {

// Placeholder until the panel emulator lands.
std::unique_ptr<I2cEmulator> make_panel(Config::Panel, PanelModel **view) {
  *view = nullptr;
  return nullptr;
}

}  // namespace vexo::sim

namespace vexo::sim {
bool write_png(const char *, const PanelModel &, unsigned) { return false; }  // placeholder
}
