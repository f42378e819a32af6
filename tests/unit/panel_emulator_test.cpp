// The SSD1306 and SH1106 emulator: how it decodes the I2C byte stream into
// its RAM, and what the glass shows of that RAM.
#include <gtest/gtest.h>

#include <stdio.h>
#include <unistd.h>

#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "runtime/run.h"
#include "sim/ssd1306_emul.h"

using namespace vexo;
using Panel = sim::Ssd1306Emulator;

namespace {

using Bytes = std::vector<uint8_t>;

// One message, as a transfer of its own; the panel keeps no time.
void send(Panel &panel, const Bytes &message) {
  ASSERT_EQ(panel.write(message.data(), message.size(), 0), bus::I2cResult::ok);
}

// Writes bytes into RAM from (page, column) on, in page addressing, which
// both controllers have and the SSD1306 starts in.
void put(Panel &panel, int page, int column, const Bytes &bytes) {
  send(panel, {0x00, (uint8_t)(0xB0 | page), (uint8_t)(column & 0x0F), (uint8_t)(0x10 | column >> 4)});
  Bytes message = {0x40};
  message.insert(message.end(), bytes.begin(), bytes.end());
  send(panel, message);
}

void clear_ram(Panel &panel) {
  for (int page = 0; page < 8; ++page) put(panel, page, 0, Bytes(panel.ram_columns(), 0x00));
}

// The usual bring-up of a 128x64 module with its charge pump, in page
// addressing, with blank RAM.
Panel ready_panel(ssd1306::Controller controller = ssd1306::Controller::ssd1306) {
  Panel panel(controller);
  clear_ram(panel);
  send(panel, {0x00, 0xAE, 0xD5, 0x80, 0xA8, 0x3F, 0xD3, 0x00, 0x40, 0xA1, 0xC8, 0xDA, 0x12, 0x81, 0xCF,
               0xD9, 0xF1, 0xDB, 0x40, 0xA4, 0xA6, 0xAF});
  send(panel, controller == ssd1306::Controller::sh1106 ? Bytes{0x00, 0xAD, 0x8B} : Bytes{0x00, 0x8D, 0x14});
  return panel;
}

// (page, column) -> byte, for every RAM byte that is not zero.
std::map<std::pair<int, int>, int> ram_contents(const Panel &panel) {
  std::map<std::pair<int, int>, int> contents;
  for (int page = 0; page < 8; ++page)
    for (int column = 0; column < panel.ram_columns(); ++column)
      if (panel.ram_byte(page, column)) contents[{page, column}] = panel.ram_byte(page, column);
  return contents;
}

int lit_count(const Panel &panel) {
  int n = 0;
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 128; ++x) n += panel.lit(x, y);
  return n;
}

// Where a run of data bytes lands: the commands that set addressing up, then
// the (page, column) each data byte 1, 2, 3, ... goes to, in order.
struct AddressingCase {
  const char *name;
  ssd1306::Controller controller;
  Bytes commands;
  std::vector<std::pair<int, int>> landing;
};

std::vector<std::pair<int, int>> run(int page, int first, int last) {
  std::vector<std::pair<int, int>> cells;
  for (int column = first; column <= last; ++column) cells.push_back({page, column});
  return cells;
}

std::vector<std::pair<int, int>> join(std::vector<std::vector<std::pair<int, int>>> parts) {
  std::vector<std::pair<int, int>> cells;
  for (auto &part : parts) cells.insert(cells.end(), part.begin(), part.end());
  return cells;
}

TEST(PanelEmulator, DataLandsWhereTheAddressingModeAndWindowsPutIt) {
  const ssd1306::Controller ssd = ssd1306::Controller::ssd1306, sh = ssd1306::Controller::sh1106;
  const AddressingCase cases[] = {
      {"horizontal, full window, into the next page", ssd, {0x20, 0x00, 0x21, 0, 127, 0x22, 0, 7},
       join({run(0, 0, 127), run(1, 0, 1)})},
      {"horizontal, window wraps to its first page", ssd, {0x20, 0x00, 0x21, 10, 12, 0x22, 2, 3},
       join({run(2, 10, 12), run(3, 10, 12), run(2, 10, 10)})},
      {"horizontal, last page wraps to page 0", ssd, {0x20, 0x00, 0x21, 126, 127, 0x22, 6, 7},
       join({run(6, 126, 127), run(7, 126, 127), run(6, 126, 126)})},
      {"vertical, window wraps to its first column", ssd, {0x20, 0x01, 0x21, 5, 6, 0x22, 6, 7},
       {{6, 5}, {7, 5}, {6, 6}, {7, 6}, {6, 5}}},
      {"page, column wraps within the page", ssd, {0xB3, 0x0E, 0x17}, {{3, 126}, {3, 127}, {3, 0}}},
      {"page, column windows do not apply", ssd, {0x21, 10, 12, 0x22, 1, 2, 0x20, 0x02, 0xB5, 0x0B, 0x10},
       run(5, 11, 14)},
      {"an invalid mode is ignored", ssd, {0x20, 0x00, 0x20, 0x03, 0x21, 0, 1, 0x22, 0, 7}, join({run(0, 0, 1), run(1, 0, 0)})},
      {"sh1106, page of 132 columns", sh, {0xB7, 0x02, 0x18}, join({run(7, 130, 131), run(7, 0, 0)})},
      {"sh1106 has no horizontal mode", sh, {0xB0, 0x00, 0x10, 0x20, 0x00}, run(0, 0, 2)},
  };
  for (const AddressingCase &c : cases) {
    SCOPED_TRACE(c.name);
    Panel panel = ready_panel(c.controller);
    Bytes commands = {0x00};
    commands.insert(commands.end(), c.commands.begin(), c.commands.end());
    send(panel, commands);
    Bytes data = {0x40};
    std::map<std::pair<int, int>, int> expected;
    for (size_t i = 0; i < c.landing.size(); ++i) {
      data.push_back((uint8_t)(i + 1));
      expected[c.landing[i]] = (int)(i + 1);
    }
    send(panel, data);
    EXPECT_EQ(ram_contents(panel), expected);
  }
}

// A nibble command sets half of the column pointer and keeps the other half
// where the data left it, so a driver may send only the nibble that changes.
TEST(PanelEmulator, ColumnNibbleCommandsChangeHalfOfThePointer) {
  for (ssd1306::Controller controller : {ssd1306::Controller::ssd1306, ssd1306::Controller::sh1106}) {
    Panel panel = ready_panel(controller);
    put(panel, 1, 0x2E, {1, 2, 3});  // leaves the pointer at 0x31
    send(panel, {0x80, 0x05, 0x40, 4});
    send(panel, {0x80, 0x17, 0x40, 5});  // 0x36 becomes 0x76
    std::map<std::pair<int, int>, int> expected = {
        {{1, 0x2E}, 1}, {{1, 0x2F}, 2}, {{1, 0x30}, 3}, {{1, 0x35}, 4}, {{1, 0x76}, 5}};
    EXPECT_EQ(ram_contents(panel), expected);
  }
}

// One command stream (horizontal mode, a 2-column window, contrast 0x33,
// then data AA BB CC) framed in different ways: the controller must end in
// the same state whichever framing the driver chose.
TEST(PanelEmulator, ControlBytesAndMessageSplitsDoNotChangeTheMeaning) {
  const std::vector<Bytes> framings[] = {
      {{0x00, 0x20, 0x00, 0x21, 0x05, 0x06, 0x22, 0x00, 0x07, 0x81, 0x33}, {0x40, 0xAA, 0xBB, 0xCC}},
      // Co set: one byte per control byte, commands and data in one message.
      {{0x80, 0x20, 0x80, 0x00, 0x80, 0x21, 0x80, 0x05, 0x80, 0x06, 0x80, 0x22, 0x80, 0x00, 0x80, 0x07,
        0x80, 0x81, 0x80, 0x33, 0xC0, 0xAA, 0xC0, 0xBB, 0x40, 0xCC}},
      // Parameters in later messages, a command group after Co groups.
      {{0x00, 0x20}, {0x00, 0x00, 0x21}, {0x80, 0x05}, {0x00, 0x06, 0x22, 0x00}, {0x80, 0x07, 0x00, 0x81},
       {0x00, 0x33}, {0x40, 0xAA}, {0x40, 0xBB, 0xCC}},
      // Empty messages and a last control byte with nothing after it.
      {{}, {0x00, 0x20, 0x00, 0x21, 0x05, 0x06, 0x22, 0x00, 0x07, 0x81, 0x33, }, {0x40}, {0xC0, 0xAA, 0x80},
       {0x40, 0xBB, 0xCC}},
  };
  const std::map<std::pair<int, int>, int> expected = {{{0, 5}, 0xAA}, {{0, 6}, 0xBB}, {{1, 5}, 0xCC}};
  for (size_t f = 0; f < sizeof framings / sizeof framings[0]; ++f) {
    SCOPED_TRACE("framing " + std::to_string(f));
    Panel panel = ready_panel();
    for (const Bytes &message : framings[f]) send(panel, message);
    EXPECT_EQ(ram_contents(panel), expected);
    EXPECT_EQ(panel.contrast(), 0x33);
    EXPECT_EQ(panel.addressing(), Panel::Addressing::horizontal);
  }
}

// One lit RAM pixel, at column 3 row 5, seen through each display setting.
struct ViewCase {
  const char *name;
  ssd1306::Controller controller;
  Bytes commands;
  int lit_pixels;  // on the glass
  int x, y;        // a pixel to look at
  bool lit_there;
};

TEST(PanelEmulator, GlassShowsTheRamThroughRemapScanAndDisplayModes) {
  const ssd1306::Controller ssd = ssd1306::Controller::ssd1306, sh = ssd1306::Controller::sh1106;
  const ViewCase cases[] = {
      {"upright: remap and reversed scan", ssd, {}, 1, 3, 5, true},
      {"no segment remap mirrors left-right", ssd, {0xA0}, 1, 124, 5, true},
      {"normal scan mirrors top-bottom", ssd, {0xC0}, 1, 3, 58, true},
      {"both mirrored", ssd, {0xA0, 0xC0}, 1, 124, 58, true},
      {"start line 2 moves the picture up", ssd, {0x42}, 1, 3, 3, true},
      {"start line wraps round the RAM", ssd, {0x7F}, 1, 3, 6, true},
      {"display offset 2 moves the picture up", ssd, {0xD3, 0x02}, 1, 3, 3, true},
      {"offset and normal scan", ssd, {0xC0, 0xD3, 0x02}, 1, 3, 60, true},
      {"32 rows driven: the top half is dark", ssd, {0xA8, 0x1F}, 1, 3, 37, true},
      {"32 rows driven, entire display on", ssd, {0xA8, 0x1F, 0xA5}, 128 * 32, 0, 0, false},
      {"inverted", ssd, {0xA7}, 128 * 64 - 1, 3, 5, false},
      {"inversion undone", ssd, {0xA7, 0xA6}, 1, 3, 5, true},
      {"entire display on", ssd, {0xA5}, 128 * 64, 3, 5, true},
      {"back to the RAM", ssd, {0xA5, 0xA4}, 1, 3, 5, true},
      {"display off", ssd, {0xAE}, 0, 3, 5, false},
      {"display off wins over entire on", ssd, {0xA5, 0xAE}, 0, 3, 5, false},
      {"no charge pump, no light", ssd, {0x8D, 0x10}, 0, 3, 5, false},
      {"a too small multiplex ratio is ignored", ssd, {0xA8, 0x0E}, 1, 3, 5, true},
      {"sh1106: RAM column 3 is glass column 1", sh, {}, 1, 1, 5, true},
      {"sh1106 without remap", sh, {0xA0}, 1, 126, 5, true},
      {"sh1106 with its DC-DC off", sh, {0xAD, 0x8A}, 0, 1, 5, false},
  };
  for (const ViewCase &c : cases) {
    SCOPED_TRACE(c.name);
    Panel panel = ready_panel(c.controller);
    put(panel, 0, 3, {0x20});  // column 3, row 5
    ASSERT_TRUE(panel.ram_bit(3, 5));
    Bytes commands = {0x00};
    commands.insert(commands.end(), c.commands.begin(), c.commands.end());
    send(panel, commands);
    EXPECT_EQ(lit_count(panel), c.lit_pixels);
    EXPECT_EQ(panel.lit(c.x, c.y), c.lit_there);
  }
}

TEST(PanelEmulator, Sh1106ShowsRamColumns2To129) {
  Panel panel = ready_panel(ssd1306::Controller::sh1106);
  put(panel, 0, 0, Bytes(132, 0x01));               // row 0 lit in every RAM column
  put(panel, 1, 2, {0x01, 0x00, 0x00, 0x00, 0x01});  // row 8 in columns 2 and 6
  EXPECT_EQ(lit_count(panel), 128 + 2);
  EXPECT_TRUE(panel.lit(0, 8));
  EXPECT_TRUE(panel.lit(4, 8));
}

// An SSD1306 bring-up on an SH1106: 0x20, 0x21 and 0x22 mean nothing there,
// so their parameters run as commands of their own, and 0x7F sets start line
// 63 (the picture moves down a row), as on a real 1.3-inch module.
TEST(PanelEmulator, Sh1106RunsSsd1306WindowParametersAsCommands) {
  Panel panel = ready_panel(ssd1306::Controller::sh1106);
  put(panel, 0, 3, {0x20});
  send(panel, {0x00, 0x20, 0x00, 0x21, 0x00, 0x7F, 0x22, 0x00, 0x07});
  EXPECT_EQ(panel.addressing(), Panel::Addressing::page);
  EXPECT_TRUE(panel.lit(1, 6));
  EXPECT_EQ(lit_count(panel), 1);
}

TEST(PanelEmulator, Sh1106ReadModifyWriteReturnsToItsColumn) {
  Panel panel = ready_panel(ssd1306::Controller::sh1106);
  send(panel, {0x00, 0xB2, 0x0A, 0x10, 0xE0});
  send(panel, {0x40, 0x01, 0x02, 0x03});
  send(panel, {0x00, 0xEE});
  send(panel, {0x40, 0x04});
  std::map<std::pair<int, int>, int> expected = {{{2, 10}, 4}, {{2, 11}, 2}, {{2, 12}, 3}};
  EXPECT_EQ(ram_contents(panel), expected);
}

TEST(PanelEmulator, StartsDarkWithRegistersAsAfterReset) {
  for (ssd1306::Controller controller : {ssd1306::Controller::ssd1306, ssd1306::Controller::sh1106}) {
    Panel panel(controller);
    EXPECT_FALSE(panel.display_on());
    EXPECT_EQ(lit_count(panel), 0);
    EXPECT_EQ(panel.addressing(), Panel::Addressing::page);
    EXPECT_FALSE(panel.inverted());
    EXPECT_EQ(panel.contrast(), controller == ssd1306::Controller::sh1106 ? 0x80 : 0x7F);
  }
}

TEST(PanelEmulator, StatusByteTellsWhetherTheDisplayIsOn) {
  Panel panel;
  uint8_t status[2] = {0xFF, 0xFF};
  ASSERT_EQ(panel.read(status, 2, 0), bus::I2cResult::ok);
  EXPECT_EQ(status[0], 0x40);
  EXPECT_EQ(status[1], 0x40);
  send(panel, {0x00, 0xAF});
  ASSERT_EQ(panel.read(status, 1, 0), bus::I2cResult::ok);
  EXPECT_EQ(status[0], 0x00);
}

// What the trace says of each stream: nothing for a good one, a note naming
// the fault for a bad one.
TEST(PanelEmulator, NotesMalformedInputInTheTrace) {
  vexo::Run run;
  std::string lines;
  run.trace().keep_in(&lines);
  struct NoteCase {
    const char *name;
    ssd1306::Controller controller;
    std::vector<Bytes> messages;
    const char *note;  // nullptr: no note
  };
  const ssd1306::Controller ssd = ssd1306::Controller::ssd1306, sh = ssd1306::Controller::sh1106;
  const NoteCase cases[] = {
      {"good bring-up", ssd, {{0x00, 0xAE, 0xA8, 0x3F, 0x8D, 0x14, 0x20, 0x02, 0xA1, 0xC8, 0xDA, 0x12, 0xAF}}, nullptr},
      {"parameter in the next message", ssd, {{0x00, 0x81}, {0x80, 0x10}}, nullptr},
      {"data with no control byte", ssd, {{0xFF, 0x00, 0xFF}}, "ssd1306: control byte 0xff has reserved bits set"},
      {"unknown command", ssd, {{0x00, 0xFC}}, "ssd1306: unknown command 0xfc"},
      {"data inside a command", ssd, {{0x00, 0x81}, {0x40, 0x55}}, "ssd1306: data while command 0x81 waits"},
      {"invalid addressing mode", ssd, {{0x00, 0x20, 0x03}}, "ssd1306: addressing mode 0x03 is not valid"},
      {"column window past 127", ssd, {{0x00, 0x21, 0x00, 0x80}}, "ssd1306: column window 0..128 outside"},
      {"multiplex ratio too small", ssd, {{0x00, 0xA8, 0x05}}, "ssd1306: multiplex ratio 0x05 out of range"},
      {"scrolling", ssd, {{0x00, 0x26, 0x00, 0x00, 0x07, 0x07, 0x00, 0xFF, 0x2F}}, "ssd1306: scrolling is not"},
      {"sh1106 has no addressing modes", sh, {{0x00, 0x20, 0x00}}, "sh1106: unknown command 0x20"},
      {"sh1106 column past its RAM", sh, {{0x80, 0x1F, 0x40, 0x01}}, "sh1106: data for column 240, outside the RAM"},
      {"page mode up to the last column", ssd, {{0x00, 0xB0, 0x0F, 0x17}, {0x40, 1}}, nullptr},
      {"page mode past the last column", ssd, {{0x00, 0xB0, 0x0F, 0x17}, {0x40, 1, 2}},
       "ssd1306: page-mode data past the last column (127)"},
      {"sh1106 page mode past column 131", sh, {{0x00, 0xB0, 0x03, 0x18}, {0x40, 1, 2}},
       "sh1106: page-mode data past the last column (131)"},
      {"a lone nibble the pointer agrees with", ssd, {{0x00, 0xB0, 0x00, 0x12}, {0x40, 1, 2}, {0x80, 0x05, 0x40, 3}},
       nullptr},
      {"a lone nibble in doubt", ssd, {{0x00, 0xB0, 0x0E, 0x12}, {0x40, 1, 2, 3}, {0x80, 0x05, 0x40, 4}},
       "ssd1306: data after column command 0x05 alone"},
      {"a lone high nibble in doubt", sh, {{0x00, 0xB0, 0x0E, 0x12}, {0x40, 1, 2, 3}, {0x80, 0x15, 0x40, 4}},
       "sh1106: data after column command 0x15 alone"},
      {"both nibbles, one message apart", ssd, {{0x00, 0xB0, 0x0E, 0x12}, {0x40, 1, 2, 3}, {0x00, 0x05}, {0x00, 0x13},
       {0x40, 4}}, nullptr},
  };
  for (const NoteCase &c : cases) {
    SCOPED_TRACE(c.name);
    Panel panel(c.controller);
    lines.clear();
    for (const Bytes &message : c.messages) send(panel, message);
    if (c.note) EXPECT_NE(lines.find(std::string(" note ") + c.note), std::string::npos) << lines;
    else EXPECT_EQ(lines, "");
  }
}

// Random bytes, and random streams of the bytes that matter most, never
// crash the emulator or take it out of its RAM (run under the sanitizers to
// see the second), and every query stays answerable.
TEST(PanelEmulator, SurvivesRandomStreams) {
  const uint8_t telling[] = {0x00, 0x40, 0x80, 0xC0, 0x20, 0x21, 0x22, 0x81, 0xA8, 0xD3, 0x26, 0x29, 0xA3, 0xB7,
                             0x17, 0x1F, 0x0F, 0x7F, 0xAD, 0xE0, 0xEE, 0xFF, 0x01, 0x02, 0x07, 0x8D, 0x14};
  for (ssd1306::Controller controller : {ssd1306::Controller::ssd1306, ssd1306::Controller::sh1106}) {
    std::mt19937 random(20240601u);
    Panel panel(controller);
    send(panel, {0x00, 0xAF, 0x8D, 0x14, 0xAD, 0x8B});
    for (int message = 0; message < 3000; ++message) {
      Bytes bytes(random() % 48);
      bool pick = message % 2;
      for (uint8_t &b : bytes) b = pick ? telling[random() % sizeof telling] : (uint8_t)random();
      send(panel, bytes);
      uint8_t status[3];
      ASSERT_EQ(panel.read(status, random() % 4, 0), bus::I2cResult::ok);
      if (message % 100 == 0) lit_count(panel);
    }
    lit_count(panel);
    for (int page = -1; page <= 8; ++page)
      for (int column = -1; column <= 132; ++column) panel.ram_byte(page, column);
    EXPECT_FALSE(panel.lit(-1, 0) || panel.lit(128, 0) || panel.lit(0, -1) || panel.lit(0, 64));
  }
}

}  // namespace
