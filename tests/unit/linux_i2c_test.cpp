// The Linux board's I2C bus against a stand-in for i2c-dev: the messages of
// a panel push and of a sensor reading as the kernel receives them, the
// errno of each failure as the seam's result, and what a user is told when
// the bus cannot be opened.
#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "linux_board/i2c_dev_bus.h"
#include "linux_fake_kernel.h"

using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;
using vexo::bus::I2cMessage;
using vexo::bus::I2cResult;
using vexo::linux_board::I2cDevBus;

namespace {

// A device that keeps what is written to it and answers reads with reply.
struct Device : vexo::sim::I2cEmulator {
  std::vector<std::vector<uint8_t>> written;
  std::vector<uint8_t> reply;
  I2cResult transfer(vexo::bus::I2cMessage *m, size_t count, uint64_t, uint64_t *) override {
    for (size_t i = 0; i < count; ++i) {
      if (!m[i].read) written.emplace_back(m[i].data, m[i].data + m[i].length);
      else
        for (size_t b = 0; b < m[i].length; ++b) m[i].data[b] = b < reply.size() ? reply[b] : 0xFF;
    }
    return I2cResult::ok;
  }
};

struct PiBus : testing::Test {
  fake::Kernel kernel;
  fake::I2cAdapter &adapter = kernel.adapters["/dev/i2c-1"];
  Device panel, sensor;
  std::unique_ptr<I2cDevBus> bus;

  PiBus() {
    adapter.devices[0x3C] = &panel;
    adapter.devices[0x40] = &sensor;
    std::string problem;
    bus = I2cDevBus::open(kernel, "/dev/i2c-1", &problem);
    EXPECT_TRUE(bus) << problem;
  }
};

TEST_F(PiBus, APanelPushIsOneWriteMessage) {
  // Page 0, then the page's 128 columns of data.
  std::vector<uint8_t> push = {0x80, 0xB0, 0x40};
  for (int column = 0; column < 128; ++column) push.push_back((uint8_t)column);
  EXPECT_EQ(bus->write(0x3C, push.data(), push.size()), I2cResult::ok);

  ASSERT_EQ(adapter.transfers.size(), 1u);
  ASSERT_EQ(adapter.transfers[0].size(), 1u);
  const fake::I2cMessageSeen &m = adapter.transfers[0][0];
  EXPECT_EQ(m.addr, 0x3C);
  EXPECT_EQ(m.flags, 0);
  EXPECT_EQ(m.bytes, push);
  EXPECT_EQ(panel.written.back(), push);
}

TEST_F(PiBus, ASensorReadingIsATriggerThenAThreeByteRead) {
  sensor.reply = {0x63, 0x52, 0x64};  // humidity word and its checksum
  const uint8_t trigger_humidity = 0xF5;
  EXPECT_EQ(bus->write(0x40, &trigger_humidity, 1), I2cResult::ok);
  uint8_t reading[3] = {};
  EXPECT_EQ(bus->read(0x40, reading, 3), I2cResult::ok);

  ASSERT_EQ(adapter.transfers.size(), 2u);
  ASSERT_EQ(adapter.transfers[0].size(), 1u);
  EXPECT_EQ(adapter.transfers[0][0].addr, 0x40);
  EXPECT_EQ(adapter.transfers[0][0].flags, 0);
  EXPECT_EQ(adapter.transfers[0][0].bytes, std::vector<uint8_t>{0xF5});
  ASSERT_EQ(adapter.transfers[1].size(), 1u);
  EXPECT_EQ(adapter.transfers[1][0].addr, 0x40);
  EXPECT_EQ(adapter.transfers[1][0].flags, I2C_M_RD);
  EXPECT_EQ(adapter.transfers[1][0].bytes.size(), 3u);
  EXPECT_EQ(std::vector<uint8_t>(reading, reading + 3), sensor.reply);
}

TEST_F(PiBus, AWriteThenReadGoesOutAsOneTransfer) {
  sensor.reply = {0x02};
  uint8_t command = 0xE7, user_register = 0;
  I2cMessage messages[2] = {{0x40, false, &command, 1}, {0x40, true, &user_register, 1}};
  EXPECT_EQ(bus->transfer(messages, 2), I2cResult::ok);
  ASSERT_EQ(adapter.transfers.size(), 1u);
  ASSERT_EQ(adapter.transfers[0].size(), 2u);
  EXPECT_EQ(adapter.transfers[0][0].flags, 0);
  EXPECT_EQ(adapter.transfers[0][1].flags, I2C_M_RD);
  EXPECT_EQ(user_register, 0x02);
}

TEST_F(PiBus, EachErrnoBecomesTheSeamsResult) {
  struct Case {
    int error;
    I2cResult result;
    const char *said;
  } cases[] = {
      {ENXIO, I2cResult::nack, ""},
      {EREMOTEIO, I2cResult::nack, ""},
      {ETIMEDOUT, I2cResult::error, "libVexoDuino: I2C transfer on /dev/i2c-1 failed: Connection timed out\n"},
      {EIO, I2cResult::error, "libVexoDuino: I2C transfer on /dev/i2c-1 failed: Input/output error\n"},
      {EAGAIN, I2cResult::error,
       "libVexoDuino: I2C transfer on /dev/i2c-1 failed: Resource temporarily unavailable\n"},
  };
  const uint8_t byte = 0xF5;
  for (const Case &c : cases) {
    adapter.fail_with = c.error;
    CaptureStderr();
    EXPECT_EQ(bus->write(0x40, &byte, 1), c.result) << c.error;
    EXPECT_EQ(bus->write(0x40, &byte, 1), c.result) << c.error;
    EXPECT_EQ(GetCapturedStderr(), c.said) << c.error;
  }
}

TEST_F(PiBus, ADeviceThatIsNotThereIsANack) {
  const uint8_t byte = 0x00;
  EXPECT_EQ(bus->write(0x3D, &byte, 1), I2cResult::nack);
}

TEST_F(PiBus, AMessageLongerThanI2cDevTakesIsNotSent) {
  std::vector<uint8_t> huge(8193);
  CaptureStderr();
  EXPECT_EQ(bus->write(0x3C, huge.data(), huge.size()), I2cResult::error);
  EXPECT_EQ(GetCapturedStderr(),
            "libVexoDuino: an I2C message of 8193 bytes is more than i2c-dev takes (8192); not sent\n");
  EXPECT_TRUE(adapter.transfers.empty());
  EXPECT_EQ(bus->max_write_length(), 8192u);
}

TEST_F(PiBus, AnAdapterThatRefusesLongWritesGetsShortOnes) {
  adapter.max_write = 255;
  std::vector<uint8_t> frame(1025, 0x40);
  CaptureStderr();
  EXPECT_EQ(bus->write(0x3C, frame.data(), frame.size()), I2cResult::error);
  EXPECT_EQ(GetCapturedStderr(),
            "libVexoDuino: the I2C adapter of /dev/i2c-1 refuses a 1025-byte message; writes now go in messages "
            "of at most 32 bytes\n");
  ASSERT_EQ(bus->max_write_length(), 32u);
  EXPECT_EQ(bus->write(0x3C, frame.data(), bus->max_write_length()), I2cResult::ok);
}

TEST(I2cOpen, EachReasonTheBusCannotBeOpenedIsSaidWithWhatToDo) {
  struct Case {
    const char *what, *path;
    void (*arrange)(fake::Kernel &);
    const char *problem;
  } cases[] = {
      {"I2C off", "/dev/i2c-1", [](fake::Kernel &) {},
       "no I2C bus /dev/i2c-1: turn I2C on with sudo raspi-config (Interface Options, I2C), or put "
       "dtparam=i2c_arm=on in /boot/firmware/config.txt (/boot/config.txt before bookworm) and i2c-dev in "
       "/etc/modules, then reboot"},
      {"no bus where VEXO_I2C_BUS says", "/dev/i2c-20", [](fake::Kernel &) {},
       "no I2C bus /dev/i2c-20 (VEXO_I2C_BUS); ls /dev/i2c-* shows the buses there are"},
      {"no permission", "/dev/i2c-1", [](fake::Kernel &k) { k.refused["/dev/i2c-1"] = EACCES; },
       "no permission to open /dev/i2c-1; add your user to the i2c group: sudo usermod -aG i2c $USER, then log in "
       "again"},
      {"no permission, in the i2c group already", "/dev/i2c-1",
       [](fake::Kernel &k) {
         k.refused["/dev/i2c-1"] = EACCES;
         k.access["/dev/i2c-1"] = {"root", "gpio", 020640};
         k.groups = {"i2c"};
       },
       "no permission to open /dev/i2c-1: it belongs to root:gpio with mode 0640, and you are in the i2c group "
       "already; give it to the group: sudo chgrp i2c /dev/i2c-1 && sudo chmod g+rw /dev/i2c-1"},
      {"SMBus only", "/dev/i2c-1",
       [](fake::Kernel &k) { k.adapters["/dev/i2c-1"].functions = I2C_FUNC_SMBUS_BYTE_DATA; },
       "/dev/i2c-1 carries only SMBus commands, not the plain I2C messages the panel and sensor need; "
       "VEXO_I2C_BUS chooses another bus"},
      {"not a device", "/dev/i2c-1", [](fake::Kernel &k) { k.files["/dev/i2c-1"] = ""; },
       "/dev/i2c-1 is not an I2C bus (Inappropriate ioctl for device); VEXO_I2C_BUS should name a /dev/i2c-N"},
  };
  for (const Case &c : cases) {
    fake::Kernel kernel;
    c.arrange(kernel);
    std::string problem;
    EXPECT_FALSE(I2cDevBus::open(kernel, c.path, &problem)) << c.what;
    EXPECT_EQ(problem, c.problem) << c.what;
    EXPECT_EQ(kernel.open_count(), 0u) << c.what;
  }
}

// A real file where the bus should be, through the real system calls.
TEST(I2cOpen, ARegularFileIsNoBus) {
  std::string pattern = testing::TempDir() + "vexo-i2c-XXXXXX";
  int fd = mkstemp(&pattern[0]);
  ASSERT_GE(fd, 0);
  close(fd);
  std::string problem;
  EXPECT_FALSE(I2cDevBus::open(vexo::linux_board::kernel(), pattern, &problem));
  EXPECT_EQ(problem, pattern + " is not an I2C bus (" + ioctl_refusal(pattern, I2C_FUNCS) +
                         "); VEXO_I2C_BUS should name a /dev/i2c-N");
  unlink(pattern.c_str());
}

}  // namespace
