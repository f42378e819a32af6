#include "devices/oled_panel.h"

#include <string.h>

#include <algorithm>
#include <iterator>

namespace vexo {
namespace {

using bus::I2cResult;

// The byte after the address is a control byte. Co (bit 7) set: one byte
// follows and then another control byte; clear: the rest of the message is
// of one kind. D/C (bit 6): data for display RAM, or commands.
constexpr uint8_t control_commands = 0x00;  // commands to the end of the message
constexpr uint8_t control_command = 0x80;   // one command, then a control byte
constexpr uint8_t control_data = 0x40;      // display RAM to the end of the message

// Commands of both controllers unless marked.
constexpr uint8_t set_column_low = 0x00;   // | low nibble of the column
constexpr uint8_t set_column_high = 0x10;  // | high nibble
constexpr uint8_t set_memory_mode = 0x20;  // SSD1306: 0x02 page addressing (the SH1106 has only that)
constexpr uint8_t deactivate_scroll = 0x2E;  // SSD1306
constexpr uint8_t set_start_line = 0x40;   // | line
constexpr uint8_t set_contrast = 0x81;
constexpr uint8_t set_charge_pump = 0x8D;  // SSD1306: 0x14 internal pump on
constexpr uint8_t segment_remap = 0xA1;    // column 0 drives the last segment
constexpr uint8_t follow_ram = 0xA4;       // show RAM (not all pixels on)
constexpr uint8_t normal_display = 0xA6;   // not inverted
constexpr uint8_t set_multiplex = 0xA8;
constexpr uint8_t set_dc_dc = 0xAD;        // SH1106: 0x8B built-in DC-DC converter on
constexpr uint8_t display_off = 0xAE;
constexpr uint8_t display_on = 0xAF;
constexpr uint8_t set_page = 0xB0;         // | page
constexpr uint8_t com_scan_reversed = 0xC8;
constexpr uint8_t set_display_offset = 0xD3;
constexpr uint8_t set_clock = 0xD5;
constexpr uint8_t set_precharge = 0xD9;
constexpr uint8_t set_com_pins = 0xDA;
constexpr uint8_t set_vcom_level = 0xDB;

// One command and its parameters, never split between messages.
struct Command {
  uint8_t length;
  uint8_t bytes[2];
};

// Remap and reversed scan together turn the picture the way the modules are
// mounted, so that RAM column 0, page 0 bit 0 is the top-left pixel.
// These modules have no reset line, so the controller keeps whatever an
// earlier program left it in: a scroll still running would move our picture
// and garble what is written to RAM meanwhile, so it is stopped first.
const Command ssd1306_init[] = {
    {1, {deactivate_scroll}},
    {1, {display_off}},
    {2, {set_clock, 0x80}},         // divide ratio 1, oscillator at its reset value
    {2, {set_multiplex, 63}},       // 64 rows
    {2, {set_display_offset, 0}},
    {1, {set_start_line | 0}},
    {2, {set_charge_pump, 0x14}},   // the module has no other supply for the panel
    {2, {set_memory_mode, 0x02}},   // page addressing: the cheapest to move about in
    {1, {segment_remap}},
    {1, {com_scan_reversed}},
    {2, {set_com_pins, 0x12}},      // alternative COM pins, as 128x64 modules are wired
    {2, {set_contrast, 0xCF}},
    {2, {set_precharge, 0xF1}},     // phase 1: 1 clock, phase 2: 15, for the internal pump
    {2, {set_vcom_level, 0x40}},
    {1, {follow_ram}},
    {1, {normal_display}},
};

const Command sh1106_init[] = {
    {1, {display_off}},
    {2, {set_clock, 0x50}},         // its reset value: divide ratio 1, oscillator +0 %
    {2, {set_multiplex, 63}},
    {2, {set_display_offset, 0}},
    {1, {set_start_line | 0}},
    {2, {set_dc_dc, 0x8B}},
    {1, {segment_remap}},
    {1, {com_scan_reversed}},
    {2, {set_com_pins, 0x12}},
    {2, {set_contrast, 0xCF}},
    {2, {set_precharge, 0xF1}},
    {2, {set_vcom_level, 0x40}},
    {1, {follow_ram}},
    {1, {normal_display}},
};

// Sent once RAM has been written, so the panel never shows what its RAM
// held at power-up.
const Command switch_on[] = {{1, {display_on}}};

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

// The SH1106 has 132 RAM columns; a 128-column panel shows columns 2 to
// 129 (with the segment remap as well, the margin being equal both sides).
bool is_sh1106(OledPanel::Controller c) { return c == OledPanel::Controller::sh1106; }
int column_offset(OledPanel::Controller c) { return is_sh1106(c) ? 2 : 0; }
int ram_columns(OledPanel::Controller c) { return is_sh1106(c) ? 132 : 128; }

}  // namespace

OledPanel::OledPanel(bus::I2cBus &bus, uint8_t address, Controller controller)
    : bus_(bus), address_(address), controller_(controller), ram_{} {}

I2cResult OledPanel::push(const FrameBytes &frame, bool full) {
  bool starting = !known_;
  I2cResult result = I2cResult::ok;
  if (starting)
    result = is_sh1106(controller_) ? send_commands(bus_, address_, sh1106_init, std::size(sh1106_init))
                                    : send_commands(bus_, address_, ssd1306_init, std::size(ssd1306_init));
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
I2cResult OledPanel::push_changes(int page, const uint8_t *row) {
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
int OledPanel::new_run_cost(int after_x, int x) const {
  int from = after_x + column_offset(controller_), to = x + column_offset(controller_);
  return 1 + 2 + ((from >> 4) != (to >> 4) ? 2 : 0) + 1;
}

// Writes count bytes of row from column x: one message, or more where the
// bus takes shorter ones (the pointer runs on, so those need no addressing).
I2cResult OledPanel::write_columns(int page, int x, int count, const uint8_t *row) {
  uint8_t message[7 + frame_width];
  size_t limit = longest_write(bus_, sizeof message);
  while (count > 0) {
    size_t n = address(page, x + column_offset(controller_), message);
    message[n++] = control_data;
    int piece = std::min(count, (int)(limit - n));
    memcpy(message + n, row + x, (size_t)piece);
    n += (size_t)piece;

    I2cResult result = send(message, n);
    if (result != I2cResult::ok) return result;
    page_ = page;
    int next = x + piece + column_offset(controller_);
    // Past the last RAM column the two controllers part ways (wrap or
    // stay); the next write addresses its column afresh either way.
    column_ = next < ram_columns(controller_) ? next : -1;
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
size_t OledPanel::address(int page, int column, uint8_t *message) {
  size_t n = 0;
  bool page_changes = page != page_;
  if (page_changes) {
    message[n++] = control_command;
    message[n++] = (uint8_t)(set_page | page);
  }
  if (page_changes || column != column_) {
    int low = column & 15, high = column >> 4;
    if (low_ != low || column_ < 0 || (column_ & 15) != low) {
      message[n++] = control_command;
      message[n++] = (uint8_t)(set_column_low | low);
      low_ = low;
    }
    if (high_ != high || column_ < 0 || (column_ >> 4) != high) {
      message[n++] = control_command;
      message[n++] = (uint8_t)(set_column_high | high);
      high_ = high;
    }
  }
  return n;
}

I2cResult OledPanel::send(const uint8_t *bytes, size_t length) {
  return bus_.write(address_, bytes, length);
}

}  // namespace vexo
