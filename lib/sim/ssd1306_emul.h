// The kit's OLED module as the bus sees it: an SSD1306 (or the SH1106 of the
// 1.3-inch modules) with its own display RAM, decoding the I2C byte stream
// the way the controller does, and the 128x64 glass as a person sees it.
#ifndef VEXO_SIM_SSD1306_EMUL_H
#define VEXO_SIM_SSD1306_EMUL_H

#include <stddef.h>
#include <stdint.h>

#include "datasheets/sh1106.h"
#include "datasheets/ssd1306.h"
#include "sim/i2c_emul.h"
#include "sim/observer.h"
#include "sim/panel_model.h"

namespace vexo::sim {

// Where the datasheets leave room, it behaves so:
// - the column commands 0x00-0x1F set one nibble of the RAM pointer itself;
//   they and the page commands 0xB0-0xB7 work in every addressing mode (a
//   note says when they are used outside page addressing). Whether the other
//   nibble then comes from the pointer or from the last command that set it
//   is not the same on every controller: data written after a lone nibble
//   command where the two differ gets a note;
// - in page addressing the column wraps to 0 after the last RAM column (127,
//   or 131 on the SH1106) and the page stays; the controllers differ there
//   (wrap or stay), so a byte written past the last column gets a note;
// - scrolling is parsed and whether it is on is kept (a panel without a
//   reset line keeps it from an earlier program), but it is not run; the
//   COM pins setting (0xDA) is taken to be the module's own (0x12);
// - a command that awaits parameters keeps waiting through data bytes and
//   later messages.
class Ssd1306Emulator final : public I2cEmulator, public PanelModel {
public:
  enum class Addressing : uint8_t { horizontal = 0, vertical = 1, page = 2 };

  // Registers as after power-on reset. The RAM holds power-on noise, as on
  // a real module, so a driver that does not clear it shows it. A transfer
  // that changes the RAM or runs a command is reported to observer, when
  // given.
  explicit Ssd1306Emulator(ssd1306::Controller controller = ssd1306::Controller::ssd1306,
                           Observer *observer = nullptr);

  // Every write is acknowledged, even one the controller cannot make sense
  // of (the trace notes what was wrong with it). Each byte read is the
  // status register: bit 6 set while the display is off, the other bits zero.
  bus::I2cResult transfer(bus::I2cMessage *messages, size_t count, uint64_t at_ns, uint64_t *stretch_ns) override;

  int width() const override { return 128; }
  int height() const override { return 64; }
  // Pixel (x, y) of the module mounted so that the picture stands upright
  // under segment remap (0xA1) and reversed COM scan (0xC8).
  bool lit(int x, int y) const override;
  void packed_row(int y, uint8_t *out) const override;

  // The controller's state, for tests. RAM outside the controller's columns
  // reads as 0.
  int ram_columns() const { return columns_; }
  uint8_t ram_byte(int page, int column) const;
  bool ram_bit(int column, int row) const;
  bool display_on() const { return display_on_; }
  bool entire_on() const { return entire_on_; }
  bool inverted() const { return inverted_; }
  bool charge_pump() const { return charge_pump_; }
  bool segment_remap() const { return segment_remap_; }
  bool com_reversed() const { return com_reversed_; }
  uint8_t contrast() const { return contrast_; }
  Addressing addressing() const { return addressing_; }
  bool scrolling() const { return scrolling_; }

private:
  static constexpr int max_columns = sh1106::ram_columns;
  static constexpr int max_parameters = 6;

  void receive(const uint8_t *data, size_t length);
  void command_byte(uint8_t byte);
  void data_byte(uint8_t byte);
  int parameter_count(uint8_t opcode) const;
  void run_command();
  bool run_shared_command();
  bool run_ssd1306_command();
  bool run_sh1106_command();
  void advance_pointer();
  void set_column_nibble(bool high, uint8_t nibble);
  void set_column(uint8_t column);
  int ram_row_of(int y) const;     // the RAM row glass row y shows; -1: dark, 64: all lit
  int ram_column_of(int x) const;  // the RAM column glass column x shows

  Observer *const observer_;
  bool changed_ = false;  // by the transfer under way
  const bool sh1106_;
  const char *const name_;  // prefix of the trace notes
  const int columns_;       // of RAM: 128, or 132 on the SH1106

  uint8_t ram_[8][max_columns];

  // The command parser, which keeps a command waiting for its parameters
  // from one message to the next.
  uint8_t command_[1 + max_parameters] = {};
  int command_length_ = 0;  // bytes of command_ received
  int command_needs_ = 0;   // bytes of command_ expected

  bool display_on_ = false;
  bool scrolling_ = false;
  bool entire_on_ = false;
  bool inverted_ = false;
  bool charge_pump_;  // the SSD1306's 0x8D; the SH1106's DC-DC (0xAD)
  bool segment_remap_ = false;
  bool com_reversed_ = false;
  uint8_t contrast_;
  uint8_t multiplex_ = 63;  // rows driven, minus one
  uint8_t display_offset_ = 0;
  uint8_t start_line_ = 0;
  Addressing addressing_ = Addressing::page;
  uint8_t column_start_ = 0, column_end_ = 127;
  uint8_t page_start_ = 0, page_end_ = 7;
  uint8_t column_ = 0, page_ = 0;  // the RAM pointer
  uint8_t nibble_set_[2] = {};     // the last low and high nibbles the column commands set
  int lone_nibble_ = -1;           // a column command whose other nibble is in doubt, or -1
  bool wrapped_ = false;           // page addressing ran past the last column
  int modify_column_ = -1;         // SH1106 read-modify-write: where to return
};

}  // namespace vexo::sim

#endif
