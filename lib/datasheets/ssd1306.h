// The SSD1306 and the SH1106, the two OLED controllers of 128 x 64 modules:
// what their datasheets define, for the driver and the emulator alike.
#ifndef VEXO_DATASHEETS_SSD1306_H
#define VEXO_DATASHEETS_SSD1306_H

namespace vexo::ssd1306 {

// The SH1106 (1.3-inch modules) takes the SSD1306's page-mode commands,
// with 132 RAM columns and a DC-DC converter in place of the charge pump.
enum class Controller { ssd1306, sh1106 };

}  // namespace vexo::ssd1306

#endif
