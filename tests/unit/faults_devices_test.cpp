// Devices that fail in the middle of a run and come back, met through the
// sketch's own calls: a panel taken off the bus, a sensor whose conversion
// never ends. The library says so once on stderr, keeps the sketch going,
// and is whole again as soon as the device is.
//
// The library keeps its bus and what it has said for the life of the
// process, so each case runs in a child process of its own (a death test
// that is expected to live) and reports a mismatch on stderr.
#include <gtest/gtest.h>

#include <math.h>
#include <stdio.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "runtime/clock.h"
#include "runtime/run.h"
#include "sim/i2c_emul.h"
#include "sim/readings.h"
#include "sim/sht2x_emul.h"
#include "sim/ssd1306_emul.h"
#include "vexo_devices.h"

using namespace vexo;

namespace {

constexpr uint8_t panel_address = 0x3C, sensor_address = 0x40;

// A board that is only its I2C bus, with whatever the test plugs into it.
class BusBoard final : public Board {
public:
  const char *name() const override { return "test"; }
  void pin_mode(int, int) override {}
  void pin_write(int, bool) override {}
  bool pin_read(int) override { return false; }
  void pin_pwm(int, int) override {}
  bus::I2cBus *i2c() override { return &bus; }

  sim::EmulatedBus bus;
};

// Says what went wrong and fails the child.
void fail(const std::string &what) {
  fprintf(stderr, "MISMATCH: %s\n", what.c_str());
  exit(1);
}

using Frame = std::vector<std::pair<int, int>>;  // the lit pixels

void draw(Vexo_Oled &oled, const Frame &frame) {
  oled.clearDisplay();
  for (auto [x, y] : frame) oled.drawPoint((unsigned char)x, (unsigned char)y, 1);
}

// The panel's RAM holds frame, and nothing else, in every page and column.
void expect_ram(const sim::Ssd1306Emulator &panel, const Frame &frame, const char *when) {
  uint8_t expected[8][128] = {};
  for (auto [x, y] : frame) expected[y / 8][x] |= (uint8_t)(1u << (y % 8));
  for (int page = 0; page < 8; ++page)
    for (int column = 0; column < 128; ++column)
      if (panel.ram_byte(page, column) != expected[page][column])
        fail(std::string(when) + ": RAM page " + std::to_string(page) + " column " + std::to_string(column));
  if (!panel.display_on()) fail(std::string(when) + ": the display is off");
}

Frame diagonal() {
  Frame f;
  for (int i = 0; i < 64; ++i) f.push_back({i * 2, i});
  return f;
}

Frame box() {
  Frame f;
  for (int i = 10; i < 100; ++i) f.insert(f.end(), {{i, 5}, {i, 50}});
  for (int i = 5; i <= 50; ++i) f.insert(f.end(), {{10, i}, {99, i}});
  return f;
}

// While the panel is off the bus the sketch draws and pushes on; when a
// panel is back, the next push sets it up afresh and sends the whole frame,
// though the frame has not changed since the push that failed.
void panel_leaves_and_comes_back(bool power_cycled) {
  vexo::Run run;
  run.clock().start(true);
  auto owned = std::make_unique<BusBoard>();
  BusBoard &board = *owned;
  run.use_board(std::move(owned), nullptr);
  sim::Ssd1306Emulator panel, replacement;
  board.bus.attach(panel_address, &panel);

  Vexo_Oled oled;
  oled.begin();
  draw(oled, diagonal());
  oled.display();
  expect_ram(panel, diagonal(), "before the panel left");

  board.bus.detach(panel_address);
  draw(oled, box());
  oled.display();
  oled.display();  // said once, not once a push

  sim::Ssd1306Emulator &back = power_cycled ? replacement : panel;
  board.bus.attach(panel_address, &back);
  oled.display();
  expect_ram(back, box(), "the first push after it came back");
  draw(oled, diagonal());
  oled.display();
  expect_ram(back, diagonal(), "the push after that");
  exit(0);
}

TEST(PanelFaultDeathTest, APanelOffTheBusIsSaidOnceAndSetUpAgainWhenBack) {
  GTEST_FLAG_SET(death_test_style, "fast");  // a fork: re-exec fails under qemu-user
  const char *said = "^libVexoDuino: [^\n]*0x3c does not answer[^\n]*\n$";
  EXPECT_EXIT(panel_leaves_and_comes_back(false), testing::ExitedWithCode(0), said) << "the same panel";
  EXPECT_EXIT(panel_leaves_and_comes_back(true), testing::ExitedWithCode(0), said) << "a power-cycled panel";
}

// Between the bus and the sensor: while stalled, the read address is not
// acknowledged, which is how an SHT2x in no-hold mode says it is still
// converting; here the conversion never ends.
class Stall final : public sim::I2cEmulator {
public:
  explicit Stall(sim::I2cEmulator &sensor) : sensor_(sensor) {}
  bus::I2cResult transfer(bus::I2cMessage *messages, size_t count, uint64_t at_ns, uint64_t *stretch_ns) override {
    for (size_t i = 0; i < count; ++i) {
      if (stalled && messages[i].read) return bus::I2cResult::nack;
      bus::I2cResult result = sensor_.transfer(&messages[i], 1, at_ns, stretch_ns);
      if (result != bus::I2cResult::ok) return result;
    }
    return bus::I2cResult::ok;
  }
  bool stalled = false;

private:
  sim::I2cEmulator &sensor_;
};

// Each reading that cannot be had is NaN, given up after a bounded wait in
// board time; the readings are back as soon as the sensor is.
void sensor_stalls_and_recovers() {
  vexo::Run run;
  run.clock().start(true);
  auto owned = std::make_unique<BusBoard>();
  BusBoard &board = *owned;
  run.use_board(std::move(owned), nullptr);
  sim::Sht2xEmulator sensor{sim::ReadingSchedule({{sim::Reading::Kind::air, 45.5, 21.25}})};
  Stall stall(sensor);
  board.bus.attach(sensor_address, &stall);
  Wire.begin();
  Vexo_SHT2x sht;

  auto expect_readings = [&](const char *when) {
    float rh = sht.GetHumidity(), t = sht.GetTemperature();
    if (!(fabs(rh - 45.5) < 0.02 && fabs(t - 21.25) < 0.02))
      fail(std::string(when) + ": read " + std::to_string(rh) + " and " + std::to_string(t));
  };
  expect_readings("before the stall");

  stall.stalled = true;
  for (int pass = 0; pass < 3; ++pass) {
    uint64_t started = clock::now_ns();
    float rh = sht.GetHumidity();
    uint64_t humidity_ns = clock::now_ns() - started;
    float t = sht.GetTemperature();
    uint64_t both_ns = clock::now_ns() - started;
    if (!isnan(rh) || !isnan(t)) fail("a reading during the stall is not NaN");
    // At least the longest conversions (29 ms, 85 ms), and not much more.
    if (humidity_ns < 29000000 || both_ns < 114000000 || both_ns > 250000000)
      fail("gave up after " + std::to_string(humidity_ns) + " and " + std::to_string(both_ns) + " ns");
  }

  stall.stalled = false;
  expect_readings("after the stall");
  exit(0);
}

TEST(SensorFaultDeathTest, AConversionThatNeverEndsIsNaNUntilTheSensorIsBack) {
  GTEST_FLAG_SET(death_test_style, "fast");  // a fork: re-exec fails under qemu-user
  EXPECT_EXIT(sensor_stalls_and_recovers(), testing::ExitedWithCode(0),
              "^libVexoDuino: SHT2x at 0x40: conversion never ended\n"
              "libVexoDuino: SHT2x at 0x40: readings are back\n$");
}

}  // namespace
