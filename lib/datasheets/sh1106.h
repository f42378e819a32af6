// The SH1106 OLED controller of the 1.3-inch modules: what its datasheet
// defines beyond the SSD1306's page-mode commands, which it shares (see
// datasheets/ssd1306.h).
#ifndef VEXO_DATASHEETS_SH1106_H
#define VEXO_DATASHEETS_SH1106_H

#include <stdint.h>

namespace vexo::sh1106 {

// The higher column address takes four bits here, 0x10-0x1F.
constexpr uint8_t set_pump_voltage_value = 0x30;  // 0x30-0x33
constexpr uint8_t set_dc_dc = 0xAD;               // + dc_dc_off or dc_dc_on
constexpr uint8_t read_modify_write = 0xE0;
constexpr uint8_t end = 0xEE;  // ends read-modify-write

// Parameters.
constexpr uint8_t dc_dc_off = 0x8A;
constexpr uint8_t dc_dc_on = 0x8B;
constexpr uint8_t dc_dc_bit = 0x01;

// 132 RAM columns; a 128-column panel shows columns 2 to 129.
constexpr int ram_columns = 132;
constexpr int first_shown_column = 2;

}  // namespace vexo::sh1106

#endif
