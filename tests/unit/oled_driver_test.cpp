// The OLED driver against the panel emulators on an emulated bus: what the
// panel shows after each push is the frame, and the bus carries little.
#include <gtest/gtest.h>

#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "devices/oled_driver.h"
#include "runtime/run.h"
#include "sim/i2c_emul.h"
#include "sim/ssd1306_emul.h"

using namespace vexo;

namespace {

using Bytes = std::vector<uint8_t>;
constexpr uint8_t panel_address = 0x3C;

// Sits between the bus and the panel: keeps every message written, and when
// unplugged acknowledges nothing, as a module off the bus.
class Tap final : public sim::I2cEmulator {
public:
  explicit Tap(sim::I2cEmulator &panel) : panel_(panel) {}
  bus::I2cResult transfer(bus::I2cMessage *m, size_t count, uint64_t at_ns, uint64_t *stretch_ns) override {
    if (unplugged) return bus::I2cResult::nack;
    for (size_t i = 0; i < count; ++i)
      if (!m[i].read) messages.emplace_back(m[i].data, m[i].data + m[i].length);
    return panel_.transfer(m, count, at_ns, stretch_ns);
  }

  // Bytes on the bus, the address byte of each message included.
  size_t bus_bytes() const {
    size_t n = 0;
    for (const Bytes &m : messages) n += 1 + m.size();
    return n;
  }

  bool unplugged = false;
  std::vector<Bytes> messages;

private:
  sim::I2cEmulator &panel_;
};

// An adapter that refuses writes longer than its limit, as some do.
class ShortMessageBus final : public bus::I2cBus {
public:
  ShortMessageBus(bus::I2cBus &inner, size_t limit) : inner_(inner), limit_(limit) {}
  bus::I2cResult transfer(bus::I2cMessage *messages, size_t count) override {
    for (size_t i = 0; i < count; ++i)
      if (!messages[i].read && messages[i].length > limit_) return bus::I2cResult::error;
    return inner_.transfer(messages, count);
  }
  size_t max_write_length() const override { return limit_; }

private:
  bus::I2cBus &inner_;
  size_t limit_;
};

// A panel emulator on a bus, and the driver talking to it.
struct Rig {
  explicit Rig(ssd1306::Controller controller, size_t longest_write = SIZE_MAX)
      : panel(controller), tap(panel), adapter(bus, longest_write), driver(adapter, panel_address, controller) {
    bus.attach(panel_address, &tap);
  }

  sim::Ssd1306Emulator panel;
  Tap tap;
  sim::EmulatedBus bus;
  ShortMessageBus adapter;
  OledDriver driver;
};

// Where the panel differs from frame, in its RAM (the columns it shows) or
// on its glass; "" when nowhere.
std::string differences(const FrameBytes &frame, const sim::Ssd1306Emulator &panel) {
  int offset = panel.ram_columns() == 132 ? 2 : 0;
  std::string out;
  int found = 0;
  for (int page = 0; page < frame_pages; ++page)
    for (int x = 0; x < frame_width; ++x)
      if (panel.ram_byte(page, x + offset) != frame[page][x] && found++ < 4)
        out += " ram[" + std::to_string(page) + "][" + std::to_string(x) + "]";
  for (int y = 0; y < frame_height; ++y)
    for (int x = 0; x < frame_width; ++x)
      if (lit(frame, x, y) != panel.lit(x, y) && found++ < 8)
        out += " pixel(" + std::to_string(x) + "," + std::to_string(y) + ")";
  return found ? std::to_string(found) + " differ:" + out : "";
}

std::string dump(const std::vector<Bytes> &messages) {
  std::string out;
  char b[4];
  for (const Bytes &m : messages) {
    out += "\n";
    for (uint8_t x : m) { snprintf(b, sizeof b, "%02x ", x); out += b; }
  }
  return out;
}

// Drawing as sketches do it: mostly small changes, now and then a big one.
void scribble(FrameBytes &frame, std::mt19937 &random) {
  auto pick = [&](int n) { return (int)(random() % (unsigned)n); };
  switch (pick(10)) {
    case 0:  // wipe
      memset(frame, pick(2) ? 0x00 : 0xFF, sizeof frame);
      break;
    case 1:  // noise everywhere
      for (auto &page : frame)
        for (uint8_t &byte : page) byte = (uint8_t)random();
      break;
    case 2:
    case 3: {  // a block, as a glyph
      int x0 = pick(frame_width + 8) - 8, y0 = pick(frame_height + 8) - 8;
      int w = 1 + pick(16), h = 1 + pick(16), colour = pick(3);
      for (int y = y0; y < y0 + h; ++y)
        for (int x = x0; x < x0 + w; ++x) plot(frame, x, y, (unsigned)colour);
      break;
    }
    default:  // a few points anywhere, as a marker moving
      for (int i = pick(6); i >= 0; --i) plot(frame, pick(frame_width), pick(frame_height), (unsigned)pick(3));
      break;
  }
}

using Mode = std::tuple<ssd1306::Controller, bool, size_t>;  // controller, full push, longest write

std::string mode_name(const testing::TestParamInfo<Mode> &info) {
  return std::string(std::get<0>(info.param) == ssd1306::Controller::sh1106 ? "SH1106" : "SSD1306") +
         (std::get<1>(info.param) ? "FullPush" : "DiffPush") +
         (std::get<2>(info.param) == SIZE_MAX ? "" : "In" + std::to_string(std::get<2>(info.param)) + "ByteMessages");
}

class DriverAgainstPanel : public testing::TestWithParam<Mode> {};

TEST_P(DriverAgainstPanel, PanelShowsTheFrameAfterEveryPushOfALongRandomSequence) {
  auto [controller, full, longest_write] = GetParam();
  // The emulator notes in the trace whatever the datasheets leave open (a
  // lone column nibble in doubt, a page-mode write past the last column):
  // the driver must rely on none of it.
  vexo::Run run;
  std::string notes;
  run.trace().keep_in(&notes);
  Rig rig(controller, longest_write);
  FrameBytes frame = {};
  std::mt19937 random(20240611);
  for (int push = 0; push < 3000; ++push) {
    if (push > 0) scribble(frame, random);
    ASSERT_EQ(rig.driver.push(frame, full), bus::I2cResult::ok);
    ASSERT_EQ(differences(frame, rig.panel), "") << "after push " << push << dump(rig.tap.messages);
    rig.tap.messages.clear();
  }
  EXPECT_EQ(notes, "");
}

// 12 bytes: less than the init sequence, so that it is split too.
INSTANTIATE_TEST_SUITE_P(Oled, DriverAgainstPanel,
                         testing::Combine(testing::Values(ssd1306::Controller::ssd1306, ssd1306::Controller::sh1106),
                                          testing::Bool(), testing::Values(SIZE_MAX, (size_t)12)),
                         mode_name);

// The standard bring-up of a 128x64 module with the panel supply on board;
// each controller has its own way of switching that supply on.
TEST(OledDriver, SetsTheControllerUpAndShowsThePictureOnlyOnceRamIsWritten) {
  struct Case {
    ssd1306::Controller controller;
    Bytes init;
  } cases[] = {
      {ssd1306::Controller::ssd1306,
       {0x00, 0x2E, 0xAE, 0xD5, 0x80, 0xA8, 0x3F, 0xD3, 0x00, 0x40, 0x8D, 0x14, 0x20, 0x02, 0xA1, 0xC8,
        0xDA, 0x12, 0x81, 0xCF, 0xD9, 0xF1, 0xDB, 0x40, 0xA4, 0xA6}},
      {ssd1306::Controller::sh1106,
       {0x00, 0xAE, 0xD5, 0x50, 0xA8, 0x3F, 0xD3, 0x00, 0x40, 0xAD, 0x8B, 0xA1, 0xC8,
        0xDA, 0x12, 0x81, 0xCF, 0xD9, 0xF1, 0xDB, 0x40, 0xA4, 0xA6}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.controller == ssd1306::Controller::sh1106 ? "SH1106" : "SSD1306");
    Rig rig(c.controller);
    FrameBytes blank = {};
    ASSERT_EQ(rig.driver.push(blank, false), bus::I2cResult::ok);
    const std::vector<Bytes> &sent = rig.tap.messages;
    ASSERT_EQ(sent.size(), 1 + frame_pages + 1u);
    EXPECT_EQ(sent.front(), c.init);
    EXPECT_EQ(sent.back(), (Bytes{0x00, 0xAF}));
    // Between them, all of RAM, a page per message, from the first column
    // the panel shows (later pages address only the nibbles that differ).
    uint8_t first_column = c.controller == ssd1306::Controller::sh1106 ? 2 : 0;
    EXPECT_EQ(Bytes(sent[1].begin(), sent[1].begin() + 7), (Bytes{0x80, 0xB0, 0x80, first_column, 0x80, 0x10, 0x40}));
    Bytes blank_page(1 + frame_width, 0x00);
    blank_page[0] = 0x40;
    for (int page = 0; page < frame_pages; ++page) {
      const Bytes &m = sent[1 + page];
      ASSERT_GT(m.size(), 2 + blank_page.size());
      EXPECT_EQ(Bytes(m.begin(), m.begin() + 2), (Bytes{0x80, (uint8_t)(0xB0 | page)}));
      EXPECT_EQ(Bytes(m.end() - blank_page.size(), m.end()), blank_page) << "page " << page;
    }
  }
}

// What a change costs on the bus once the panel is up. A page is addressed
// only when it changes, and each column nibble only when it differs.
TEST(OledDriver, SendsOnlyTheChangedColumnsWithTheAddressingTheyNeed) {
  struct Step {
    const char *what;
    int page;
    std::vector<int> columns;  // bytes of that page that change
    std::vector<Bytes> sent;
  } steps[] = {
      {"nothing", 0, {}, {}},
      // The full push left page 7 selected and the column pointer run out.
      {"one byte", 7, {0x25}, {{0x80, 0x05, 0x80, 0x12, 0x40, 0xFF}}},
      {"next byte, pointer already there", 7, {0x26}, {{0x40, 0xFF}}},
      {"same page, same high nibble", 7, {0x2A}, {{0x80, 0x0A, 0x40, 0xFF}}},
      {"another page and column", 5, {0x70}, {{0x80, 0xB5, 0x80, 0x00, 0x80, 0x17, 0x40, 0xFF}}},
      // 4 unchanged bytes resent cost no more than a new message's address,
      // column and control bytes, and save its start and stop.
      {"gap resent", 5, {0x40, 0x45}, {{0x80, 0x00, 0x80, 0x14, 0x40, 0xFF, 0, 0, 0, 0, 0xFF}}},
      {"gap too wide", 5, {0x50, 0x5A},
       {{0x80, 0x00, 0x80, 0x15, 0x40, 0xFF}, {0x80, 0x0A, 0x40, 0xFF}}},
  };
  Rig rig(ssd1306::Controller::ssd1306);
  FrameBytes frame = {};
  ASSERT_EQ(rig.driver.push(frame, false), bus::I2cResult::ok);
  for (const Step &step : steps) {
    SCOPED_TRACE(step.what);
    for (int x : step.columns) frame[step.page][x] ^= 0xFF;
    rig.tap.messages.clear();
    ASSERT_EQ(rig.driver.push(frame, false), bus::I2cResult::ok);
    EXPECT_EQ(rig.tap.messages, step.sent);
    EXPECT_EQ(differences(frame, rig.panel), "");
  }
}

// A frame of the counter demo changes a digit and moves the marker.
TEST(OledDriver, ASmallChangeCostsTensOfBytesWhereAFullPushCostsOverAThousand) {
  Rig rig(ssd1306::Controller::ssd1306);
  FrameBytes frame = {};
  ASSERT_EQ(rig.driver.push(frame, false), bus::I2cResult::ok);
  for (int x = 76; x < 84; ++x) frame[4][x] = frame[5][x] = (uint8_t)(x * 37);
  for (int x = 40; x < 43; ++x) frame[7][x] = 0x50;

  rig.tap.messages.clear();
  ASSERT_EQ(rig.driver.push(frame, false), bus::I2cResult::ok);
  EXPECT_EQ(rig.tap.messages.size(), 3u);
  EXPECT_LE(rig.tap.bus_bytes(), 45u);

  rig.tap.messages.clear();
  ASSERT_EQ(rig.driver.push(frame, true), bus::I2cResult::ok);
  EXPECT_GT(rig.tap.bus_bytes(), 1030u);
  EXPECT_EQ(differences(frame, rig.panel), "");
}

// A module that is not there, or drops off the bus and loses its RAM: the
// push fails, and the first one that gets through sets it up again and
// sends everything.
TEST(OledDriver, APanelThatDidNotAnswerIsSetUpAgainWhenItDoes) {
  for (ssd1306::Controller controller : {ssd1306::Controller::ssd1306, ssd1306::Controller::sh1106}) {
    Rig rig(controller);
    FrameBytes frame = {};
    frame[0][0] = 0x81;

    rig.tap.unplugged = true;
    EXPECT_EQ(rig.driver.push(frame, false), bus::I2cResult::nack);
    rig.tap.unplugged = false;
    ASSERT_EQ(rig.driver.push(frame, false), bus::I2cResult::ok);
    EXPECT_EQ(differences(frame, rig.panel), "");

    // Off the bus again; meanwhile its RAM fills with rubbish (a power cycle).
    rig.tap.unplugged = true;
    frame[3][64] = 0x3C;
    EXPECT_EQ(rig.driver.push(frame, false), bus::I2cResult::nack);
    const uint8_t rubbish[] = {0x80, 0xB3, 0x80, 0x00, 0x80, 0x14, 0x40, 0xA5, 0xA5, 0xA5};
    rig.panel.write(rubbish, sizeof rubbish, 0);
    rig.tap.unplugged = false;
    rig.tap.messages.clear();
    ASSERT_EQ(rig.driver.push(frame, false), bus::I2cResult::ok);
    ASSERT_FALSE(rig.tap.messages.empty());
    size_t off = controller == ssd1306::Controller::ssd1306 ? 2 : 1;  // after the SSD1306's scroll stop
    EXPECT_EQ(rig.tap.messages.front()[off], 0xAE) << "set up again from display off";
    EXPECT_EQ(differences(frame, rig.panel), "");
  }
}

// The modules have no reset line: a scroll an earlier program started runs
// on, and would move the picture and garble RAM writes, until the driver's
// first command stops it (datasheet, "Deactivate scroll": before RAM is
// written).
TEST(OledDriver, AScrollLeftRunningByAnEarlierProgramIsStoppedBeforeAnythingElse) {
  Rig rig(ssd1306::Controller::ssd1306);
  const uint8_t earlier_program[] = {0x00, 0x26, 0x00, 0x00, 0x07, 0x07, 0x00, 0xFF, 0x2F};
  rig.panel.write(earlier_program, sizeof earlier_program, 0);
  ASSERT_TRUE(rig.panel.scrolling());

  FrameBytes frame = {};
  frame[2][40] = 0x7E;
  ASSERT_EQ(rig.driver.push(frame, false), bus::I2cResult::ok);
  EXPECT_FALSE(rig.panel.scrolling());
  ASSERT_FALSE(rig.tap.messages.empty());
  EXPECT_EQ(Bytes(rig.tap.messages.front().begin(), rig.tap.messages.front().begin() + 2), (Bytes{0x00, 0x2E}))
      << "the scroll stops before the first RAM write";
  EXPECT_EQ(differences(frame, rig.panel), "");
}

}  // namespace
