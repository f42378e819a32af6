#include "sim/ssd1306_emul.h"

#include <string.h>

#include <algorithm>

#include "datasheets/sh1106.h"
#include "runtime/trace.h"

namespace vexo::sim {
namespace {

using namespace ssd1306;

// What differs between the two controllers at power-on reset.
struct Variant {
  const char *name;  // prefix of the trace notes
  int ram_columns;
  bool pump_on;  // the SSD1306's charge pump starts off, the SH1106's DC-DC on
  uint8_t contrast;
};

const Variant variants[] = {
    {"ssd1306", ssd1306::ram_columns, false, 0x7F},
    {"sh1106", sh1106::ram_columns, true, 0x80},
};

// Bit shift of the eight bytes at p, the first byte's in the top bit of the
// result (the last byte's when backwards). Each byte's bit is multiplied to
// its own place in the top byte; no two partial products meet, so nothing
// carries.
uint8_t gather_bits(const uint8_t *p, int shift, bool backwards) {
  static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "p[0] is the word's low byte");
  uint64_t word;
  memcpy(&word, p, 8);
  word = word >> shift & 0x0101010101010101u;
  return (uint8_t)(word * (backwards ? 0x0102040810204080u : 0x8040201008040201u) >> 56);
}

}  // namespace

Ssd1306Emulator::Ssd1306Emulator(ssd1306::Controller controller, Observer *observer)
    : observer_(observer),
      sh1106_(controller == ssd1306::Controller::sh1106),
      name_(variants[(int)controller].name),
      columns_(variants[(int)controller].ram_columns),
      charge_pump_(variants[(int)controller].pump_on),
      contrast_(variants[(int)controller].contrast) {
  // Power-on RAM is not blank: fill it with a fixed xorshift noise.
  uint32_t noise = 0x9E3779B9u;
  for (auto &page : ram_) {
    for (int column = 0; column < max_columns; ++column) {
      noise ^= noise << 13;
      noise ^= noise >> 17;
      noise ^= noise << 5;
      page[column] = column < columns_ ? (uint8_t)noise : 0;
    }
  }
}

bus::I2cResult Ssd1306Emulator::transfer(bus::I2cMessage *messages, size_t count, uint64_t at_ns, uint64_t *) {
  changed_ = false;
  for (size_t i = 0; i < count; ++i) {
    bus::I2cMessage &m = messages[i];
    if (!m.read) receive(m.data, m.length);
    else
      for (size_t b = 0; b < m.length; ++b) m.data[b] = display_on_ ? 0x00 : status_display_off;
  }
  if (changed_ && observer_) observer_->panel_changed(at_ns, *this);
  return bus::I2cResult::ok;
}

void Ssd1306Emulator::receive(const uint8_t *data, size_t length) {
  size_t i = 0;
  while (i < length) {
    uint8_t control = data[i++];
    if (control & control_reserved) trace::note("%s: control byte 0x%02x has reserved bits set", name_, control);
    bool is_data = control & control_dc;
    size_t end = control & control_co ? std::min(i + 1, length) : length;
    for (; i < end; ++i) {
      if (is_data) data_byte(data[i]);
      else command_byte(data[i]);
    }
  }
}

int Ssd1306Emulator::ram_row_of(int y) const {
  if (!display_on_ || !charge_pump_) return -1;
  // Glass row y is wired to COM 63 - y, so a reversed scan (COM[N-1] down to
  // COM0) puts scan line 0 at the top.
  int com = 63 - y;
  int rows = multiplex_ + 1;
  int scan = com_reversed_ ? rows - 1 - com : com;
  // The offset shifts the rows up the COM lines (offset 16 shows row 16 on
  // the first line); rows past the multiplex ratio are not driven.
  int row = (scan + display_offset_ + 64) & 63;
  if (row >= rows) return -1;
  if (entire_on_) return 64;
  return (row + start_line_) & 63;
}

int Ssd1306Emulator::ram_column_of(int x) const {
  // Glass column x is wired to segment 127 - x, centred in the SH1106's 132.
  int segment = (columns_ - 128) / 2 + 127 - x;
  return segment_remap_ ? columns_ - 1 - segment : segment;
}

bool Ssd1306Emulator::lit(int x, int y) const {
  if (x < 0 || x >= 128 || y < 0 || y >= 64) return false;
  int ram_row = ram_row_of(y);
  if (ram_row < 0 || ram_row == 64) return ram_row == 64;
  bool bit = (ram_[ram_row >> 3][ram_column_of(x)] >> (ram_row & 7)) & 1;
  return bit != inverted_;
}

void Ssd1306Emulator::packed_row(int y, uint8_t *out) const {
  memset(out, 0, 16);
  int ram_row = y < 0 || y >= 64 ? -1 : ram_row_of(y);
  if (ram_row < 0) return;
  if (ram_row == 64) {
    memset(out, 0xFF, 16);
    return;
  }
  // Eight glass columns are eight neighbouring RAM columns, read forwards
  // under remap and backwards without: one multiply gathers their bits
  // (the web view copies the whole panel on every display()).
  const uint8_t *page = ram_[ram_row >> 3];
  const int first = ram_column_of(0), shift = ram_row & 7;
  const uint8_t flip = inverted_ ? 0xFF : 0;
  for (int byte = 0; byte < 16; ++byte) {
    int column = segment_remap_ ? first + 8 * byte : first - 8 * byte - 7;
    out[byte] = gather_bits(page + column, shift, !segment_remap_) ^ flip;
  }
}

uint8_t Ssd1306Emulator::ram_byte(int page, int column) const {
  if (page < 0 || page >= 8 || column < 0 || column >= columns_) return 0;
  return ram_[page][column];
}

bool Ssd1306Emulator::ram_bit(int column, int row) const {
  if (row < 0 || row >= 64) return false;
  return (ram_byte(row >> 3, column) >> (row & 7)) & 1;
}

void Ssd1306Emulator::data_byte(uint8_t byte) {
  if (command_length_ < command_needs_) {
    trace::note("%s: data while command 0x%02x waits for its parameters", name_, command_[0]);
  }
  if (lone_nibble_ >= 0) {
    trace::note("%s: data after column command 0x%02x alone, whose other nibble the pointer (%d) and the "
                "last column command disagree on; the pointer's is taken", name_, lone_nibble_, column_);
    lone_nibble_ = -1;
  }
  if (wrapped_) {
    trace::note("%s: page-mode data past the last column (%d) goes to column 0 of the same page; "
                "not every controller wraps", name_, columns_ - 1);
    wrapped_ = false;
  }
  if (column_ < columns_) {
    changed_ |= ram_[page_][column_] != byte;
    ram_[page_][column_] = byte;
  }
  else trace::note("%s: data for column %d, outside the RAM, dropped", name_, column_);
  advance_pointer();
}

// After each data byte: page mode wraps the column within the page; the
// horizontal and vertical modes run through the column and page windows.
void Ssd1306Emulator::advance_pointer() {
  switch (addressing_) {
    case Addressing::page:
      if (column_ + 1 < columns_) {
        ++column_;
      } else {
        column_ = 0;
        wrapped_ = true;
      }
      break;
    case Addressing::horizontal:
      if (column_ != column_end_) {
        column_ = (column_ + 1) & 127;
      } else {
        column_ = column_start_;
        page_ = page_ == page_end_ ? page_start_ : (page_ + 1) & 7;
      }
      break;
    case Addressing::vertical:
      if (page_ != page_end_) {
        page_ = (page_ + 1) & 7;
      } else {
        page_ = page_start_;
        column_ = column_ == column_end_ ? column_start_ : (column_ + 1) & 127;
      }
      break;
  }
}

// One nibble of the pointer, the other kept. With the other nibble's
// command since, or with the pointer still agreeing with it, every reading
// of the datasheets gives the same column; otherwise it is in doubt until
// the other nibble comes too.
void Ssd1306Emulator::set_column_nibble(bool high, uint8_t nibble) {
  uint8_t other = high ? column_ & 0x0F : column_ >> 4;
  column_ = high ? (uint8_t)(nibble << 4 | other) : (uint8_t)((other << 4) | nibble);
  wrapped_ = false;
  bool pair = lone_nibble_ >= 0 && (lone_nibble_ >= set_higher_column_start_address) != high;
  nibble_set_[high] = nibble;
  if (pair) lone_nibble_ = -1;
  else if (other != nibble_set_[!high]) lone_nibble_ = command_[0];
}

void Ssd1306Emulator::set_column(uint8_t column) {
  column_ = column;
  wrapped_ = false;
  lone_nibble_ = -1;
}

// A command and its parameters may arrive in separate control-byte groups
// or messages; the parser waits for them.
void Ssd1306Emulator::command_byte(uint8_t byte) {
  if (command_length_ == command_needs_) {
    command_length_ = 0;
    command_needs_ = 1 + parameter_count(byte);
  }
  command_[command_length_++] = byte;
  if (command_length_ == command_needs_) run_command();
}

int Ssd1306Emulator::parameter_count(uint8_t opcode) const {
  switch (opcode) {
    case set_contrast_control:
    case set_multiplex_ratio:
    case set_display_offset:
    case set_display_clock_divide_ratio:
    case set_precharge_period:
    case set_com_pins_hardware_configuration:
    case set_vcomh_deselect_level:
      return 1;
    default:
      break;
  }
  if (sh1106_) return opcode == sh1106::set_dc_dc ? 1 : 0;
  switch (opcode) {
    case set_memory_addressing_mode:
    case charge_pump_setting:
      return 1;
    case set_column_address:
    case set_page_address:
    case set_vertical_scroll_area:
      return 2;
    case vertical_and_right_horizontal_scroll_setup:
    case vertical_and_left_horizontal_scroll_setup:
      return 5;
    case right_horizontal_scroll_setup:
    case left_horizontal_scroll_setup:
      return 6;
    default:
      return 0;
  }
}

void Ssd1306Emulator::run_command() {
  changed_ = true;
  bool known = run_shared_command() || (sh1106_ ? run_sh1106_command() : run_ssd1306_command());
  if (!known) trace::note("%s: unknown command 0x%02x", name_, command_[0]);
}

// The commands both controllers share; false when the opcode is not one.
bool Ssd1306Emulator::run_shared_command() {
  uint8_t opcode = command_[0], value = command_[1];
  // The column nibble commands set half of the pointer itself, so the other
  // half is wherever the last data byte left it.
  if (opcode < set_higher_column_start_address) {
    set_column_nibble(false, opcode & 0x0F);
    if (addressing_ != Addressing::page) {
      trace::note("%s: command 0x%02x outside page addressing", name_, opcode);
    }
    return true;
  }
  if (opcode >= set_display_start_line && opcode < set_display_start_line + 64) {
    start_line_ = opcode & 63;
    return true;
  }
  if (opcode >= set_page_start_address && opcode < set_page_start_address + 8) {
    page_ = opcode & 7;
    if (addressing_ != Addressing::page) {
      trace::note("%s: command 0x%02x outside page addressing", name_, opcode);
    }
    return true;
  }
  if ((opcode & 0xF0) == set_com_output_scan_direction) {
    com_reversed_ = opcode & com_scan_remapped;
    return true;
  }
  switch (opcode) {
    case set_contrast_control: contrast_ = value; return true;
    case set_segment_remap_normal: segment_remap_ = false; return true;
    case set_segment_remap: segment_remap_ = true; return true;
    case entire_display_on_resume: entire_on_ = false; return true;
    case entire_display_on: entire_on_ = true; return true;
    case set_normal_display: inverted_ = false; return true;
    case set_inverse_display: inverted_ = true; return true;
    case set_display_off: display_on_ = false; return true;
    case set_display_on: display_on_ = true; return true;
    case set_multiplex_ratio:
      // The SSD1306 drives 16 to 64 rows, the SH1106 1 to 64.
      if (value > 63 || (!sh1106_ && value < 15)) {
        trace::note("%s: multiplex ratio 0x%02x out of range, ignored", name_, value);
      } else {
        multiplex_ = value;
      }
      return true;
    case set_display_offset:
      if (value > 63) trace::note("%s: display offset 0x%02x out of range, ignored", name_, value);
      else display_offset_ = value;
      return true;
    case set_com_pins_hardware_configuration:
      // Only the sequential/alternative and left/right bits are free; the
      // module's wiring wants the alternative layout (0x12), which the view
      // assumes.
      if ((value & ~0x30) != 0x02) trace::note("%s: COM pins configuration 0x%02x is not valid", name_, value);
      return true;
    case set_display_clock_divide_ratio:
    case set_precharge_period:
    case set_vcomh_deselect_level:
    case nop:
      return true;  // timing and voltages do not change the picture
    default:
      return false;
  }
}

bool Ssd1306Emulator::run_ssd1306_command() {
  uint8_t opcode = command_[0], first = command_[1], second = command_[2];
  if (opcode >= set_higher_column_start_address && opcode < set_higher_column_start_address + 8) {
    set_column_nibble(true, opcode & 0x07);
    if (addressing_ != Addressing::page) {
      trace::note("%s: command 0x%02x outside page addressing", name_, opcode);
    }
    return true;
  }
  switch (opcode) {
    case set_memory_addressing_mode:
      if (first > 2) trace::note("%s: addressing mode 0x%02x is not valid, ignored", name_, first);
      else addressing_ = (Addressing)first;
      return true;
    case set_column_address:
      if (first > 127 || second > 127) {
        trace::note("%s: column window %d..%d outside 0..127", name_, first, second);
      }
      column_start_ = first & 127;
      column_end_ = second & 127;
      set_column(column_start_);
      return true;
    case set_page_address:
      if (first > 7 || second > 7) trace::note("%s: page window %d..%d outside 0..7", name_, first, second);
      page_start_ = first & 7;
      page_end_ = second & 7;
      page_ = page_start_;
      return true;
    case charge_pump_setting:
      if ((first & ~charge_pump_bit) != charge_pump_off)
        trace::note("%s: charge pump setting 0x%02x is not valid", name_, first);
      charge_pump_ = first & charge_pump_bit;
      return true;
    case activate_scroll:
      trace::note("%s: scrolling is not emulated; the picture stays still", name_);
      scrolling_ = true;
      return true;
    case deactivate_scroll:
      scrolling_ = false;
      return true;
    case right_horizontal_scroll_setup:
    case left_horizontal_scroll_setup:
    case vertical_and_right_horizontal_scroll_setup:
    case vertical_and_left_horizontal_scroll_setup:
    case set_vertical_scroll_area:
      return true;  // set up the scroll the emulator does not run
    default:
      return false;
  }
}

bool Ssd1306Emulator::run_sh1106_command() {
  uint8_t opcode = command_[0], value = command_[1];
  if (opcode >= set_higher_column_start_address && opcode < set_higher_column_start_address + 16) {
    set_column_nibble(true, opcode & 0x0F);
    if (column_ >= columns_) trace::note("%s: column %d outside the RAM", name_, column_);
    return true;
  }
  if (opcode >= sh1106::set_pump_voltage_value && opcode < sh1106::set_pump_voltage_value + 4) return true;
  switch (opcode) {
    case sh1106::set_dc_dc:
      if ((value & ~sh1106::dc_dc_bit) != sh1106::dc_dc_off)
        trace::note("%s: DC-DC setting 0x%02x is not valid", name_, value);
      charge_pump_ = value & sh1106::dc_dc_bit;
      return true;
    case sh1106::read_modify_write:
      modify_column_ = column_;
      return true;
    case sh1106::end:
      if (modify_column_ < 0) {
        trace::note("%s: end (0xEE) without read-modify-write", name_);
      } else {
        set_column((uint8_t)modify_column_);
        modify_column_ = -1;
      }
      return true;
    default:
      return false;
  }
}

}  // namespace vexo::sim
