#include "devices/oled_driver.h"

#include <string.h>

#include <algorithm>
#include <iterator>

#include "datasheets/sh1106.h"
#include "datasheets/ssd1306.h"

namespace vexo {
namespace {

using bus::I2cResult;

// The byte after the address is a control byte: with Co clear the rest of
// the message is of one kind, commands or display RAM data.
constexpr uint8_t control_commands = 0x00;                    // commands to the end of the message
constexpr uint8_t control_command = ssd1306::control_co;      // one command, then a control byte
constexpr uint8_t control_data = ssd1306::control_dc;         // display RAM to the end of the message

// One command and its parameters, never split between messages.
struct Command {
  uint8_t length;
  uint8_t bytes[2];
};

using namespace ssd1306;

// Remap and reversed scan together turn the picture the way the modules are
// mounted, so that RAM column 0, page 0 bit 0 is the top-left pixel.
// These modules have no reset line, so the controller keeps whatever an
// earlier program left it in: a scroll still running would move our picture
// and garble what is written to RAM meanwhile, so it is stopped first.
const Command ssd1306_init[] = {
    {1, {deactivate_scroll}},
    {1, {set_display_off}},
    {2, {set_display_clock_divide_ratio, 0x80}},  // divide ratio 1, oscillator at its reset value
    {2, {set_multiplex_ratio, 63}},               // 64 rows
    {2, {set_display_offset, 0}},
    {1, {set_display_start_line | 0}},
    {2, {charge_pump_setting, charge_pump_on}},   // the module has no other supply for the panel
    {2, {set_memory_addressing_mode, page_addressing_mode}},  // the cheapest to move about in
    {1, {set_segment_remap}},
    {1, {set_com_output_scan_direction | com_scan_remapped}},
    {2, {set_com_pins_hardware_configuration, com_pins_alternative}},  // as 128x64 modules are wired
    {2, {set_contrast_control, 0xCF}},
    {2, {set_precharge_period, 0xF1}},            // phase 1: 1 clock, phase 2: 15, for the internal pump
    {2, {set_vcomh_deselect_level, 0x40}},
    {1, {entire_display_on_resume}},
    {1, {set_normal_display}},
};

// The SH1106 has page addressing only, and a DC-DC converter for the pump.
const Command sh1106_init[] = {
    {1, {set_display_off}},
    {2, {set_display_clock_divide_ratio, 0x50}},  // its reset value: divide ratio 1, oscillator +0 %
    {2, {set_multiplex_ratio, 63}},
    {2, {set_display_offset, 0}},
    {1, {set_display_start_line | 0}},
    {2, {sh1106::set_dc_dc, sh1106::dc_dc_on}},
    {1, {set_segment_remap}},
    {1, {set_com_output_scan_direction | com_scan_remapped}},
    {2, {set_com_pins_hardware_configuration, com_pins_alternative}},
    {2, {set_contrast_control, 0xCF}},
    {2, {set_precharge_period, 0xF1}},
    {2, {set_vcomh_deselect_level, 0x40}},
    {1, {entire_display_on_resume}},
    {1, {set_normal_display}},
};

// What tells the controllers apart, as the kernel's ssd130x driver keeps
// it: a table indexed by the controller.
struct Variant {
  const Command *init;
  size_t init_length;
  int first_column;  // the RAM column of the panel's column 0
  int ram_columns;
};

// The SH1106's panel shows RAM columns 2 to 129 (with the segment remap as
// well, the margin being equal both sides).
const Variant variants[] = {
    {ssd1306_init, std::size(ssd1306_init), 0, ssd1306::ram_columns},
    {sh1106_init, std::size(sh1106_init), sh1106::first_shown_column, sh1106::ram_columns},
};

const Variant &variant_of(Controller c) { return variants[(int)c]; }

// Sent once RAM has been written, so the panel never shows what its RAM
// held at power-up.
const Command switch_on[] = {{1, {set_display_on}}};

// The shortest write limit heeded: room for a page and column address, the
// data control byte and one byte of data. (Every adapter takes 32.)
constexpr size_t shortest_message = 8;

size_t longest_write(const bus::I2cBus &bus, size_t buffer) {
  return std::min(std::max(bus.max_write_length(), shortest_message), buffer);
}

// As few messages as the bus allows, each a run of whole commands.
I2cResult send_commands(bus::I2cBus &bus, uint8_t address, const Command *commands, size_t count) {
  uint8_t message[64];
  size_t limit = longest_write(bus, sizeof message);
  for (size_t i = 0; i < count;) {
    size_t n = 0;
    message[n++] = control_commands;
    for (; i < count && n + commands[i].length <= limit; ++i) {
      memcpy(message + n, commands[i].bytes, commands[i].length);
      n += commands[i].length;
    }
    I2cResult result = bus.write(address, message, n);
    if (result != I2cResult::ok) return result;
  }
  return I2cResult::ok;
}

}  // namespace

OledDriver::OledDriver(bus::I2cBus &bus, uint8_t address, Controller controller)
    : bus_(bus), address_(address), controller_(controller), ram_{} {}

I2cResult OledDriver::push(const FrameBytes &frame, bool full) {
  bool starting = !known_;
  I2cResult result = I2cResult::ok;
  const Variant &variant = variant_of(controller_);
  if (starting) result = send_commands(bus_, address_, variant.init, variant.init_length);
  for (int page = 0; page < frame_pages && result == I2cResult::ok; ++page)
    result = (full || starting) ? write_columns(page, 0, frame_width, frame[page])
                                : push_changes(page, frame[page]);
  if (starting && result == I2cResult::ok) result = send_commands(bus_, address_, switch_on, 1);

  if (result == I2cResult::ok) {
    memcpy(ram_, frame, sizeof ram_);
    known_ = true;
  } else {
    known_ = false;
    page_ = column_ = low_ = high_ = -1;
  }
  return result;
}

// The changed columns of one page, a message per run of them. Runs closer
// together than the bytes a new message would need are joined: resending a
// few unchanged bytes is cheaper than addressing the next run.
I2cResult OledDriver::push_changes(int page, const uint8_t *row) {
  const uint8_t *held = ram_[page];
  int x = 0;
  while (x < frame_width) {
    if (row[x] == held[x]) {
      ++x;
      continue;
    }
    int end = x + 1;  // the run is [x, end)
    for (int next = end; next < frame_width; ++next) {
      if (row[next] == held[next]) continue;
      if (next - end > new_run_cost(end, next)) break;
      end = next + 1;
    }
    I2cResult result = write_columns(page, x, end - x, row);
    if (result != I2cResult::ok) return result;
    x = end;
  }
  return I2cResult::ok;
}

// A new message in the same page, with the column pointer left at after_x:
// its address byte, the column command(s) and the data control byte. (A tie
// with the gap is joined too: one message fewer saves its start and stop.)
int OledDriver::new_run_cost(int after_x, int x) const {
  int first_column = variant_of(controller_).first_column;
  int from = after_x + first_column, to = x + first_column;
  return 1 + 2 + ((from >> 4) != (to >> 4) ? 2 : 0) + 1;
}

// Writes count bytes of row from column x: one message, or more where the
// bus takes shorter ones (the pointer runs on, so those need no addressing).
I2cResult OledDriver::write_columns(int page, int x, int count, const uint8_t *row) {
  const Variant &variant = variant_of(controller_);
  uint8_t message[7 + frame_width];
  size_t limit = longest_write(bus_, sizeof message);
  while (count > 0) {
    size_t n = address(page, x + variant.first_column, message);
    message[n++] = control_data;
    int piece = std::min(count, (int)(limit - n));
    memcpy(message + n, row + x, (size_t)piece);
    n += (size_t)piece;

    I2cResult result = send(message, n);
    if (result != I2cResult::ok) return result;
    page_ = page;
    int next = x + piece + variant.first_column;
    // Past the last RAM column the two controllers part ways (wrap or
    // stay); the next write addresses its column afresh either way.
    column_ = next < variant.ram_columns ? next : -1;
    x += piece;
    count -= piece;
  }
  return I2cResult::ok;
}

// The commands that point the controller at page and column, into message;
// gives their length in bytes.
//
// A column command sets one nibble of a column register and loads the
// pointer; whether the other nibble then comes from the register or from
// the pointer (which has moved on since) is not the same on every
// controller. So a nibble goes unsent only where both agree with it.
size_t OledDriver::address(int page, int column, uint8_t *message) {
  size_t n = 0;
  bool page_changes = page != page_;
  if (page_changes) {
    message[n++] = control_command;
    message[n++] = (uint8_t)(set_page_start_address | page);
  }
  if (page_changes || column != column_) {
    int low = column & 15, high = column >> 4;
    if (low_ != low || column_ < 0 || (column_ & 15) != low) {
      message[n++] = control_command;
      message[n++] = (uint8_t)(set_lower_column_start_address | low);
      low_ = low;
    }
    if (high_ != high || column_ < 0 || (column_ >> 4) != high) {
      message[n++] = control_command;
      message[n++] = (uint8_t)(set_higher_column_start_address | high);
      high_ = high;
    }
  }
  return n;
}

I2cResult OledDriver::send(const uint8_t *bytes, size_t length) {
  return bus_.write(address_, bytes, length);
}

}  // namespace vexo
