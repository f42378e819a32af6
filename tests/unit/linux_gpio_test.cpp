// The Linux board's GPIO lines against a stand-in for the kernel's GPIO
// character device: what each request carries, which chip is chosen, and
// what a user is told when a pin cannot be had.
#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "linux_board/gpio_lines.h"
#include "linux_fake_kernel.h"

using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;
using vexo::linux_board::GpioLines;
using vexo::linux_board::header_chip;

namespace {

const std::string chip0 = "/dev/gpiochip0";

// A Pi 4: the header's controller, and the firmware's expander next to it.
struct Pi4 : testing::Test {
  fake::Kernel kernel;
  Pi4() {
    kernel.add_chip(chip0, "pinctrl-bcm2711", 58);
    kernel.add_chip("/dev/gpiochip1", "raspberrypi-exp-gpio", 8);
  }
  const gpio_v2_line_request &last_request() { return kernel.chips[chip0].requests.back(); }
};

TEST_F(Pi4, OutputIsRequestedLowUnderTheLibraryName) {
  GpioLines lines(kernel, "");
  lines.set_mode(17, 1);

  ASSERT_EQ(kernel.chips[chip0].requests.size(), 1u);
  const gpio_v2_line_request &r = last_request();
  EXPECT_EQ(r.num_lines, 1u);
  EXPECT_EQ(r.offsets[0], 17u);
  EXPECT_STREQ(r.consumer, "libVexoDuino");
  EXPECT_EQ(r.config.flags, (uint64_t)GPIO_V2_LINE_FLAG_OUTPUT);
  ASSERT_EQ(r.config.num_attrs, 1u);
  EXPECT_EQ(r.config.attrs[0].attr.id, (uint32_t)GPIO_V2_LINE_ATTR_ID_OUTPUT_VALUES);
  EXPECT_EQ(r.config.attrs[0].attr.values, 0u);
  EXPECT_EQ(r.config.attrs[0].mask, 1u);
  EXPECT_TRUE(kernel.line(chip0, 17).output);
  EXPECT_FALSE(kernel.line(chip0, 17).level);
  EXPECT_TRUE(kernel.chips["/dev/gpiochip1"].requests.empty());
}

TEST_F(Pi4, InputIsRequestedWithoutOutputValues) {
  GpioLines lines(kernel, "");
  lines.set_mode(22, 0);
  const gpio_v2_line_request &r = last_request();
  EXPECT_EQ(r.offsets[0], 22u);
  EXPECT_EQ(r.config.flags, (uint64_t)GPIO_V2_LINE_FLAG_INPUT);
  EXPECT_EQ(r.config.num_attrs, 0u);
  EXPECT_FALSE(kernel.line(chip0, 22).output);
}

TEST_F(Pi4, WritesSetTheOneLineUnderItsMask) {
  GpioLines lines(kernel, "");
  lines.set_mode(4, 1);
  lines.write(4, true);
  EXPECT_TRUE(kernel.line(chip0, 4).level);
  lines.write(4, false);
  EXPECT_FALSE(kernel.line(chip0, 4).level);
  ASSERT_EQ(kernel.set_values.size(), 2u);
  EXPECT_EQ(kernel.set_values[0].bits, 1u);
  EXPECT_EQ(kernel.set_values[0].mask, 1u);
  EXPECT_EQ(kernel.set_values[1].bits, 0u);
  EXPECT_EQ(kernel.set_values[1].mask, 1u);
}

TEST_F(Pi4, ReadsGiveThePinsLevel) {
  GpioLines lines(kernel, "");
  lines.set_mode(27, 0);
  kernel.line(chip0, 27).level = true;
  EXPECT_TRUE(lines.read(27));
  kernel.line(chip0, 27).level = false;
  EXPECT_FALSE(lines.read(27));

  lines.set_mode(13, 1);
  lines.write(13, true);
  EXPECT_TRUE(lines.read(13));
}

TEST_F(Pi4, ModeChangesReconfigureTheHeldLine) {
  GpioLines lines(kernel, "");
  lines.set_mode(13, 1);
  lines.write(13, true);
  lines.set_mode(13, 0);
  EXPECT_FALSE(kernel.line(chip0, 13).output);
  lines.set_mode(13, 1);  // an output again starts low
  EXPECT_TRUE(kernel.line(chip0, 13).output);
  EXPECT_FALSE(kernel.line(chip0, 13).level);

  EXPECT_EQ(kernel.chips[chip0].requests.size(), 1u);
  ASSERT_EQ(kernel.configs.size(), 2u);
  EXPECT_EQ(kernel.configs[0].flags, (uint64_t)GPIO_V2_LINE_FLAG_INPUT);
  EXPECT_EQ(kernel.configs[1].flags, (uint64_t)GPIO_V2_LINE_FLAG_OUTPUT);
}

// As on a microcontroller: pinMode(pin, OUTPUT) on an output changes nothing,
// where a new line configuration would drive it low.
TEST_F(Pi4, AnOutputMadeAnOutputAgainKeepsItsLevel) {
  GpioLines lines(kernel, "");
  lines.set_mode(13, 1);
  lines.write(13, true);
  lines.set_mode(13, 1);
  EXPECT_TRUE(kernel.line(chip0, 13).output);
  EXPECT_TRUE(kernel.line(chip0, 13).level);
  EXPECT_EQ(kernel.chips[chip0].requests.size(), 1u);
  EXPECT_TRUE(kernel.configs.empty());

  // Through an input and back it starts low again.
  lines.set_mode(13, 0);
  lines.set_mode(13, 1);
  EXPECT_FALSE(kernel.line(chip0, 13).level);
  lines.write(13, true);
  lines.set_mode(13, 1);
  EXPECT_TRUE(kernel.line(chip0, 13).level);
  EXPECT_EQ(kernel.configs.size(), 2u);
}

TEST_F(Pi4, ReadingAPinNeverSetUpLeavesItsDirectionAlone) {
  kernel.line(chip0, 5).output = true;
  kernel.line(chip0, 5).level = true;
  GpioLines lines(kernel, "");
  EXPECT_TRUE(lines.read(5));
  EXPECT_EQ(last_request().config.flags, 0u);
  EXPECT_TRUE(kernel.line(chip0, 5).output);
}

TEST_F(Pi4, LinesAreReleasedWhenTheBoardGoes) {
  {
    GpioLines lines(kernel, "");
    lines.set_mode(4, 1);
    lines.set_mode(17, 1);
    EXPECT_TRUE(kernel.line(chip0, 4).requested);
  }
  EXPECT_FALSE(kernel.line(chip0, 4).requested);
  EXPECT_FALSE(kernel.line(chip0, 17).requested);
  EXPECT_EQ(kernel.open_count(), 0u);
}

TEST(GpioChipChoice, TheHeaderChipIsFoundByItsLabel) {
  struct Case {
    const char *machine;
    std::vector<std::pair<std::string, std::string>> chips;  // path, label
    const char *chosen;
  } cases[] = {
      {"Pi 3", {{"/dev/gpiochip0", "pinctrl-bcm2835"}, {"/dev/gpiochip1", "raspberrypi-exp-gpio"}}, "/dev/gpiochip0"},
      {"Pi 4", {{"/dev/gpiochip1", "raspberrypi-exp-gpio"}, {"/dev/gpiochip0", "pinctrl-bcm2711"}}, "/dev/gpiochip0"},
      {"Pi 5, older kernel",
       {{"/dev/gpiochip0", "gpio-brcmstb@107d508500"}, {"/dev/gpiochip1", "gpio-brcmstb@107d508520"},
        {"/dev/gpiochip4", "pinctrl-rp1"}},
       "/dev/gpiochip4"},
      {"another board", {{"/dev/gpiochip0", "INT34C6:00"}, {"/dev/gpiochip1", "ftdi-cbus"}}, "/dev/gpiochip0"},
      {"no chips", {}, "/dev/gpiochip0"},
  };
  for (const Case &c : cases) {
    fake::Kernel kernel;
    for (const auto &chip : c.chips) kernel.add_chip(chip.first, chip.second, 54);
    EXPECT_EQ(header_chip(kernel), c.chosen) << c.machine;
    EXPECT_EQ(kernel.open_count(), 0u) << c.machine;
  }
}

TEST(GpioChipChoice, AChipThatCannotBeOpenedIsPassedOver) {
  fake::Kernel kernel;
  kernel.add_chip("/dev/gpiochip0", "gpio-brcmstb@107d508500", 32);
  kernel.add_chip("/dev/gpiochip4", "pinctrl-rp1", 54);
  kernel.refused["/dev/gpiochip0"] = EACCES;
  EXPECT_EQ(header_chip(kernel), "/dev/gpiochip4");
}

TEST(GpioChipChoice, TheChosenChipIsUsedAsItIs) {
  fake::Kernel kernel;
  kernel.add_chip("/dev/gpiochip0", "pinctrl-bcm2835", 54);
  kernel.add_chip("/dev/gpiochip2", "gpio-mockup-A", 32);
  GpioLines lines(kernel, "/dev/gpiochip2");
  lines.set_mode(4, 1);
  EXPECT_TRUE(kernel.chips["/dev/gpiochip0"].requests.empty());
  EXPECT_TRUE(kernel.line("/dev/gpiochip2", 4).requested);
}

// What each failure tells the user: one line per pin, however often the
// pin is used, and the other pins go on working; a chip that cannot be had
// is one line for all pins.
TEST(GpioFailures, EachPinThatCannotBeHadIsSaidOnce) {
  const std::string group_advice = "add your user to the gpio group: sudo usermod -aG gpio $USER, then log in again";
  struct Case {
    const char *what;
    void (*arrange)(fake::Kernel &);
    const char *chip;  // VEXO_GPIOCHIP, or "" for the default
    std::string said;  // for GPIO 9
    bool others_work;
  } cases[] = {
      {"no chip", [](fake::Kernel &) {}, "",
       "libVexoDuino: no GPIO chip /dev/gpiochip0; without GPIO hardware, VEXO_BOARD=sim runs the "
       "simulated board\n",
       false},
      {"no chip where VEXO_GPIOCHIP says", [](fake::Kernel &k) { k.add_chip("/dev/gpiochip0", "pinctrl-bcm2835", 54); },
       "/dev/gpiochip7",
       "libVexoDuino: no GPIO chip /dev/gpiochip7 (VEXO_GPIOCHIP); ls /dev/gpiochip* shows the chips there "
       "are\n",
       false},
      {"no permission",
       [](fake::Kernel &k) {
         k.add_chip("/dev/gpiochip0", "pinctrl-bcm2835", 54);
         k.refused["/dev/gpiochip0"] = EACCES;
       },
       "", "libVexoDuino: no permission to open /dev/gpiochip0; " + group_advice + "\n", false},
      {"no permission, in the gpio group already",
       [](fake::Kernel &k) {
         k.add_chip("/dev/gpiochip0", "pinctrl-bcm2835", 54);
         k.refused["/dev/gpiochip0"] = EACCES;
         k.access["/dev/gpiochip0"] = {"root", "root", 020600};
         k.groups = {"adm", "gpio"};
       },
       "",
       "libVexoDuino: no permission to open /dev/gpiochip0: it belongs to root:root with mode 0600, and you are in "
       "the gpio group already; give it to the group: sudo chgrp gpio /dev/gpiochip0 && sudo chmod g+rw "
       "/dev/gpiochip0\n",
       false},
      {"line held by a driver",
       [](fake::Kernel &k) { k.add_chip("/dev/gpiochip0", "pinctrl-bcm2835", 54).lines[9].holder = "spi0 MISO"; }, "",
       "libVexoDuino: GPIO 9: in use by \"spi0 MISO\"; stop that program, or turn off what claims the pin (an "
       "overlay, SPI), and run again\n",
       true},
      {"a chip without the pin", [](fake::Kernel &k) { k.add_chip("/dev/gpiochip0", "ftdi-cbus", 4); }, "",
       "libVexoDuino: GPIO 9: /dev/gpiochip0 (ftdi-cbus) has no line 9, only 4; VEXO_GPIOCHIP chooses another chip\n",
       true},
  };
  for (const Case &c : cases) {
    fake::Kernel kernel;
    c.arrange(kernel);
    GpioLines lines(kernel, c.chip);
    CaptureStderr();
    lines.set_mode(9, 1);
    lines.write(9, true);
    lines.set_mode(9, 1);
    EXPECT_FALSE(lines.read(9));
    std::string said = GetCapturedStderr();
    EXPECT_EQ(said, c.said) << c.what;

    CaptureStderr();
    lines.set_mode(2, 1);
    lines.write(2, true);
    lines.set_mode(3, 1);
    said = GetCapturedStderr();
    EXPECT_EQ(said, "") << c.what;
    if (c.others_work) {
      EXPECT_TRUE(kernel.line("/dev/gpiochip0", 2).level) << c.what;
    }
  }
}

// Another chaser holds all six LED lines: one line names it, not six; a
// pin held by someone else is still said.
TEST(GpioFailures, AHolderOfManyPinsIsNamedOnce) {
  fake::Kernel kernel;
  fake::GpioChip &chip = kernel.add_chip("/dev/gpiochip0", "pinctrl-bcm2835", 54);
  for (int gpio : {4, 17, 22, 10, 9, 11}) chip.lines[gpio].holder = "libVexoDuino";
  chip.lines[13].holder = "sysfs";
  GpioLines lines(kernel, "");
  CaptureStderr();
  for (int gpio : {4, 17, 22, 10, 9, 11, 13}) lines.set_mode(gpio, 1);
  const std::string advice = "; stop that program, or turn off what claims the pin (an overlay, SPI), and run again\n";
  EXPECT_EQ(GetCapturedStderr(), "libVexoDuino: GPIO 4: in use by \"libVexoDuino\"" + advice +
                                     "libVexoDuino: GPIO 13: in use by \"sysfs\"" + advice);
}

TEST(GpioFailures, ALineTheKernelRefusesLaterIsSaidOnce) {
  fake::Kernel kernel;
  kernel.add_chip("/dev/gpiochip0", "pinctrl-bcm2835", 54);
  GpioLines lines(kernel, "");
  lines.set_mode(10, 0);
  CaptureStderr();
  lines.write(10, true);  // an input: the kernel says EPERM
  lines.write(10, false);
  EXPECT_EQ(GetCapturedStderr(), "libVexoDuino: GPIO 10: setting the level failed: Operation not permitted\n");
}

// Real files where a chip should be, through the real system calls.
TEST(GpioFailures, AFileThatIsNoChipIsSaidPlainly) {
  std::string pattern = testing::TempDir() + "vexo-gpio-XXXXXX";
  char *folder = mkdtemp(&pattern[0]);
  ASSERT_TRUE(folder);
  std::string file = std::string(folder) + "/gpiochip0";
  FILE *f = fopen(file.c_str(), "w");
  ASSERT_TRUE(f);
  fputs("not a chip\n", f);
  fclose(f);
  struct Case {
    std::string path, said;
  } cases[] = {
      {file, "libVexoDuino: " + file +
                 " is not a GPIO chip (" + ioctl_refusal(file, GPIO_GET_CHIPINFO_IOCTL) +
                 "); VEXO_GPIOCHIP should name a /dev/gpiochipN\n"},
      {folder, "libVexoDuino: cannot open " + std::string(folder) +
                   " (VEXO_GPIOCHIP): Is a directory; VEXO_GPIOCHIP should name a /dev/gpiochipN\n"},
  };
  for (const Case &c : cases) {
    GpioLines lines(vexo::linux_board::kernel(), c.path);
    CaptureStderr();
    lines.set_mode(4, 1);
    lines.write(4, true);
    EXPECT_EQ(GetCapturedStderr(), c.said);
  }
  unlink(file.c_str());
  rmdir(folder);
}

}  // namespace
