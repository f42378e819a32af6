// The SSD1306 OLED controller on I2C: what its datasheet defines, for the
// driver and the emulator alike. Names follow the datasheet's command
// table. The SH1106 of the 1.3-inch modules takes the same page-mode
// commands; what is its own is in datasheets/sh1106.h.
#ifndef VEXO_DATASHEETS_SSD1306_H
#define VEXO_DATASHEETS_SSD1306_H

#include <stdint.h>

namespace vexo::ssd1306 {

// The controllers of this command set that the kit's modules carry.
enum class Controller { ssd1306, sh1106 };

// The control byte after the address, and after every byte sent with Co set.
constexpr uint8_t control_co = 0x80;        // Co: one byte follows, then another control byte
constexpr uint8_t control_dc = 0x40;        // D/C#: display RAM data rather than commands
constexpr uint8_t control_reserved = 0x3F;  // always 0

// Commands. Where the low bits carry a value the command is the lowest
// opcode of its range; parameters follow as further command bytes.
constexpr uint8_t set_lower_column_start_address = 0x00;   // 0x00-0x0F, page addressing
constexpr uint8_t set_higher_column_start_address = 0x10;  // 0x10-0x17, page addressing
constexpr uint8_t set_memory_addressing_mode = 0x20;       // + mode
constexpr uint8_t set_column_address = 0x21;               // + start, end
constexpr uint8_t set_page_address = 0x22;                 // + start, end
constexpr uint8_t right_horizontal_scroll_setup = 0x26;    // + 6
constexpr uint8_t left_horizontal_scroll_setup = 0x27;     // + 6
constexpr uint8_t vertical_and_right_horizontal_scroll_setup = 0x29;  // + 5
constexpr uint8_t vertical_and_left_horizontal_scroll_setup = 0x2A;   // + 5
constexpr uint8_t deactivate_scroll = 0x2E;
constexpr uint8_t activate_scroll = 0x2F;
constexpr uint8_t set_display_start_line = 0x40;  // 0x40-0x7F
constexpr uint8_t set_contrast_control = 0x81;    // + contrast
constexpr uint8_t charge_pump_setting = 0x8D;     // + charge_pump_off or charge_pump_on
constexpr uint8_t set_segment_remap_normal = 0xA0;  // column 0 drives SEG0
constexpr uint8_t set_segment_remap = 0xA1;         // column 127 drives SEG0
constexpr uint8_t set_vertical_scroll_area = 0xA3;  // + fixed rows, scrolled rows
constexpr uint8_t entire_display_on_resume = 0xA4;  // the display follows RAM
constexpr uint8_t entire_display_on = 0xA5;         // every pixel on, whatever RAM holds
constexpr uint8_t set_normal_display = 0xA6;
constexpr uint8_t set_inverse_display = 0xA7;
constexpr uint8_t set_multiplex_ratio = 0xA8;  // + rows - 1
constexpr uint8_t set_display_off = 0xAE;
constexpr uint8_t set_display_on = 0xAF;
constexpr uint8_t set_page_start_address = 0xB0;         // 0xB0-0xB7, page addressing
constexpr uint8_t set_com_output_scan_direction = 0xC0;  // 0xC0-0xCF
constexpr uint8_t com_scan_remapped = 0x08;              // the bit: COM[N-1] to COM0
constexpr uint8_t set_display_offset = 0xD3;              // + rows
constexpr uint8_t set_display_clock_divide_ratio = 0xD5;  // + divide ratio, oscillator frequency
constexpr uint8_t set_precharge_period = 0xD9;            // + phase 1, phase 2
constexpr uint8_t set_com_pins_hardware_configuration = 0xDA;  // + 0x02 | configuration
constexpr uint8_t set_vcomh_deselect_level = 0xDB;        // + level
constexpr uint8_t nop = 0xE3;

// Parameters.
constexpr uint8_t page_addressing_mode = 0x02;  // of set_memory_addressing_mode: 0 horizontal, 1 vertical
constexpr uint8_t charge_pump_off = 0x10;
constexpr uint8_t charge_pump_on = 0x14;
constexpr uint8_t charge_pump_bit = 0x04;
constexpr uint8_t com_pins_alternative = 0x12;  // alternative COM pins, no left/right remap

// A read gives the status byte: bit 6 set while the display is off.
constexpr uint8_t status_display_off = 0x40;

constexpr int ram_columns = 128;

}  // namespace vexo::ssd1306

#endif
