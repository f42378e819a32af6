// The Linux board over the stand-in kernel, met through a sketch's own
// calls: I2C turned on while the sketch runs. The library keeps its bus and
// what it has said for the life of the process, so the case runs in a child
// process of its own (a death test that is expected to live) and reports a
// mismatch on stderr.
#include <gtest/gtest.h>

#include <math.h>
#include <stdio.h>
#include <stdlib.h>

#include <memory>
#include <string>

#include "linux_board/linux_board.h"
#include "linux_fake_kernel.h"
#include "runtime/clock.h"
#include "runtime/run.h"
#include "sim/readings.h"
#include "sim/sht2x_emul.h"
#include "vexo_devices.h"

using namespace vexo;

namespace {

void fail(const std::string &what) {
  fprintf(stderr, "FAILED: %s\n", what.c_str());
  exit(1);
}

// climate's calls: Wire.begin() while /dev/i2c-1 is missing, readings, and
// then the bus appears with the sensor on it.
void i2c_turned_on_while_running() {
  fake::Kernel kernel;
  vexo::Run run;
  run.clock().start(true);
  run.use_board(linux_board::make(linux_board::Settings(), kernel), nullptr);
  Wire.begin();
  Vexo_SHT2x sht;
  for (int pass = 0; pass < 3; ++pass)
    if (!isnan(sht.GetHumidity()) || !isnan(sht.GetTemperature())) fail("a reading without a bus is not NaN");

  sim::Sht2xEmulator sensor{sim::ReadingSchedule({{sim::Reading::Kind::air, 45.5, 21.25}})};
  fake::OnBoardTime sensor_on_board_time(sensor);
  kernel.adapters["/dev/i2c-1"].devices[0x40] = &sensor_on_board_time;
  float rh = sht.GetHumidity(), t = sht.GetTemperature();
  if (!(fabs(rh - 45.5) < 0.02 && fabs(t - 21.25) < 0.02))
    fail("once the bus is there, read " + std::to_string(rh) + " and " + std::to_string(t));
  exit(0);
}

// The advice to turn I2C on, once; nothing tells a sketch that did call
// Wire.begin() to call it.
TEST(LinuxBoardDeathTest, ABusMissingAtWireBeginIsFoundByTheNextReading) {
  GTEST_FLAG_SET(death_test_style, "fast");  // a fork: re-exec fails under qemu-user
  EXPECT_EXIT(i2c_turned_on_while_running(), testing::ExitedWithCode(0),
              "^libVexoDuino: no I2C bus /dev/i2c-1: turn I2C on with sudo raspi-config[^\n]*\n$");
}

}  // namespace
