// Where the kit's display and sensor are and how they are driven. The
// sketch makes Vexo_Oled and Vexo_SHT2x itself, before main(), so the runner
// hands these over here; each driver takes them when it is made.
#ifndef VEXO_DEVICES_SETTINGS_H
#define VEXO_DEVICES_SETTINGS_H

#include <stdint.h>

#include "datasheets/ssd1306.h"

namespace vexo::devices {

struct OledSettings {
  uint8_t address = 0x3C;
  ssd1306::Controller controller = ssd1306::Controller::ssd1306;
  bool push_full = false;  // every display() sends the whole frame
};

struct Sht2xSettings {
  uint8_t address = 0x40;
};

// Before the sketch's first call; the defaults hold until then.
void set_oled_settings(const OledSettings &settings);
void set_sht2x_settings(const Sht2xSettings &settings);

}  // namespace vexo::devices

#endif
