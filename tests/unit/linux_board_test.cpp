// The Linux board as the runner sees it: how a Raspberry Pi is recognised,
// and a bus that cannot be opened.
#include <gtest/gtest.h>

#include <string>

#include "bus/i2c_bus.h"
#include "linux_board/linux_board.h"
#include "linux_fake_kernel.h"

using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;
using namespace vexo;

namespace {

TEST(RaspberryPi, IsRecognisedByTheDeviceTreeModel) {
  // The rows cover either file alone and neither; the bare "Raspberry" row makes sure a mere first
  // word of the model is not enough.
  struct Case {
    const char *proc_model, *sys_model;  // nullptr: no such file
    bool pi;
  } cases[] = {
      {"Raspberry Pi 4 Model B Rev 1.4", nullptr, true},
      {"Raspberry Pi 5 Model B Rev 1.0", nullptr, true},
      {"Raspberry Pi Zero W Rev 1.1", nullptr, true},
      {nullptr, "Raspberry Pi 3 Model B Plus Rev 1.3", true},
      {"Hardkernel ODROID-C2", nullptr, false},
      {"Raspberry", nullptr, false},
      {nullptr, nullptr, false},
  };
  for (const Case &c : cases) {
    const char *model = c.proc_model ? c.proc_model : c.sys_model ? c.sys_model : "no model";
    fake::Kernel kernel;
    // The kernel ends the model with a NUL.
    if (c.proc_model) kernel.files["/proc/device-tree/model"] = std::string(c.proc_model) + '\0';
    // A path left out of files makes the fake's open fail with ENOENT, so the Pi 3 row passes only
    // if the second path is tried after the first is missing.
    if (c.sys_model) kernel.files["/sys/firmware/devicetree/base/model"] = std::string(c.sys_model) + '\0';
    EXPECT_EQ(linux_board::is_raspberry_pi(kernel), c.pi) << model;
    // The fake drops a descriptor from its table on close, so zero means whatever was opened to
    // read the model was closed again, match or not.
    EXPECT_EQ(kernel.open_count(), 0u);
  }
}

TEST(LinuxBoard, PinsGoToTheChosenChip) {
  fake::Kernel kernel;
  kernel.add_chip("/dev/gpiochip0", "pinctrl-rp1", 54);
  std::unique_ptr<Board> board = linux_board::make(linux_board::Settings(), kernel);
  ASSERT_TRUE(board);
  EXPECT_STREQ(board->name(), "Linux");
  // Mode 1 has to make the line an output: the fake refuses to set a value on an input with EPERM,
  // and the level would stay low.
  board->pin_mode(13, 1);
  board->pin_write(13, true);
  EXPECT_TRUE(kernel.line("/dev/gpiochip0", 13).level);
  EXPECT_TRUE(board->pin_read(13));
}

TEST(LinuxBoard, ABusThatCannotBeOpenedIsSaidOnceAndFoundWhenItComes) {
  fake::Kernel kernel;
  linux_board::Settings settings;
  settings.i2c_bus = "/dev/i2c-3";
  std::unique_ptr<Board> board = linux_board::make(settings, kernel);
  ASSERT_TRUE(board);
  CaptureStderr();
  EXPECT_EQ(board->i2c(), nullptr);
  EXPECT_EQ(board->i2c(), nullptr);
  EXPECT_EQ(GetCapturedStderr(),
            "libVexoDuino: no I2C bus /dev/i2c-3 (VEXO_I2C_BUS); ls /dev/i2c-* shows the buses there are\n");

  // Indexing the map is enough to create the adapter, with plain I2C among its default functions,
  // so the next open succeeds.
  kernel.adapters["/dev/i2c-3"];
  bus::I2cBus *bus = board->i2c();
  ASSERT_NE(bus, nullptr);
  EXPECT_EQ(board->i2c(), bus);
  // Refused opens add no descriptor, so the count is 1 only if the second successful call reused
  // the bus.
  EXPECT_EQ(kernel.open_count(), 1u);
}

}  // namespace
