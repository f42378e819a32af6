// The microcontroller habits on the Linux board, through the sketch's own
// calls, against the stand-in kernel: pulls and edges in the line requests,
// edge events delivered to handlers, and analogWrite on the SoC's PWM
// (sysfs) or on the library's own.
#include <gtest/gtest.h>

#include <time.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "linux_board/linux_board.h"
#include "linux_fake_kernel.h"
#include "pins/pins.h"
#include "runtime/clock.h"
#include "runtime/run.h"
#include "vexoduino.h"

using namespace vexo;
using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

namespace {

const std::string chip0 = "/dev/gpiochip0";
const std::string pwmchip = "/sys/class/pwm/pwmchip0";
constexpr uint64_t bias_flags = GPIO_V2_LINE_FLAG_BIAS_PULL_UP | GPIO_V2_LINE_FLAG_BIAS_PULL_DOWN;
constexpr uint64_t edge_flags = GPIO_V2_LINE_FLAG_EDGE_RISING | GPIO_V2_LINE_FLAG_EDGE_FALLING;

struct OnTheLinuxBoard : testing::Test {
  fake::Kernel kernel;
  vexo::Run run;
  Board *board = nullptr;
  void SetUp() override {
    clock::start(true);
    kernel.add_chip(chip0, "pinctrl-bcm2835", 54);
    run.use_board(linux_board::make(linux_board::Settings(), kernel), nullptr);
    board = run.board();
    pins::reset();
  }
  void TearDown() override {
    pins::reset();
    run.tear_down();
  }
  // The flags the line has now: its request's, or its last new configuration's.
  uint64_t flags(unsigned gpio) { return kernel.line(chip0, gpio).flags; }
  // The overlay that gives the SoC's PWM two channels.
  void offer_pwm() {
    kernel.files[pwmchip + "/npwm"] = "2\n";
    kernel.files[pwmchip + "/export"] = "";
  }
  std::vector<std::string> writes_under(const std::string &folder) {
    std::vector<std::string> out;
    for (const auto &[path, text] : kernel.writes)
      if (path.compare(0, folder.size(), folder) == 0) out.push_back(path.substr(folder.size()) + "=" + text);
    return out;
  }
};

int presses = 0;
void count_press() { ++presses; }

}  // namespace

// tests/sketches/dimmer.cpp, built into this program under these names.
void dimmer_setup();
void dimmer_loop();

TEST_F(OnTheLinuxBoard, TheDimmerSketchRunsOnTheKernelsPullEdgesAndPwm) {
  offer_pwm();
  kernel.line(chip0, 5).level = true;  // the pull-up holds the open button high
  CaptureStderr();
  testing::internal::CaptureStdout();
  dimmer_setup();
  EXPECT_EQ(flags(5), (uint64_t)(GPIO_V2_LINE_FLAG_INPUT | GPIO_V2_LINE_FLAG_BIAS_PULL_UP |
                                 GPIO_V2_LINE_FLAG_EDGE_FALLING));
  dimmer_loop();               // waits 50 ms
  kernel.drive(chip0, 5, false);  // pressed
  dimmer_loop();               // the handler runs as the wait begins
  kernel.drive(chip0, 5, true);
  dimmer_loop();               // the press is shown
  fflush(stdout);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "button 1\npress 1 at 50 ms, duty 0x80\n");
  EXPECT_EQ(GetCapturedStderr(), "libVexoDuino: GPIO 13: the SoC's PWM at 490.196 Hz (" + pwmchip + "/pwm1)\n");
  EXPECT_EQ(writes_under(pwmchip + "/pwm1/duty_cycle"), (std::vector<std::string>{"=512000", "=1024000"}));
  detachInterrupt(5);
  digitalWrite(13, LOW);
}

TEST_F(OnTheLinuxBoard, PullsAreAskedOfTheKernelAndPlainInputLeavesThePinsOwn) {
  pinMode(5, INPUT_PULLUP);
  pinMode(6, INPUT_PULLDOWN);
  pinMode(7, INPUT);
  EXPECT_EQ(flags(5), (uint64_t)(GPIO_V2_LINE_FLAG_INPUT | GPIO_V2_LINE_FLAG_BIAS_PULL_UP));
  EXPECT_EQ(flags(6), (uint64_t)(GPIO_V2_LINE_FLAG_INPUT | GPIO_V2_LINE_FLAG_BIAS_PULL_DOWN));
  EXPECT_EQ(flags(7), (uint64_t)GPIO_V2_LINE_FLAG_INPUT);
  pinMode(5, INPUT);  // the kernel would keep the pull a new configuration does not name
  EXPECT_EQ(flags(5), (uint64_t)(GPIO_V2_LINE_FLAG_INPUT | GPIO_V2_LINE_FLAG_BIAS_DISABLED));
  kernel.line(chip0, 6).level = true;
  EXPECT_EQ(digitalRead(6), HIGH);
}

TEST_F(OnTheLinuxBoard, AChipThatCannotPullSaysSoOnceAndTheInputWorksWithout) {
  kernel.chips[chip0].bias_refused_with = EOPNOTSUPP;
  CaptureStderr();
  pinMode(5, INPUT_PULLUP);
  pinMode(5, INPUT_PULLUP);
  std::string err = GetCapturedStderr();
  EXPECT_EQ(err,
            "libVexoDuino: GPIO 5: /dev/gpiochip0 (pinctrl-bcm2835) cannot pull the pin up; it reads what the "
            "circuit drives, and an open button floats (wire a resistor to 3V3)\n");
  EXPECT_TRUE(kernel.line(chip0, 5).requested);
  EXPECT_EQ(flags(5) & bias_flags, 0u);
}

TEST_F(OnTheLinuxBoard, EdgeEventsRunTheirHandlersOnTheSketchsThread) {
  presses = 0;
  pinMode(5, INPUT_PULLUP);
  kernel.line(chip0, 5).level = true;
  attachInterrupt(digitalPinToInterrupt(5), count_press, FALLING);
  EXPECT_EQ(flags(5), (uint64_t)(GPIO_V2_LINE_FLAG_INPUT | GPIO_V2_LINE_FLAG_BIAS_PULL_UP |
                                 GPIO_V2_LINE_FLAG_EDGE_FALLING));
  kernel.drive(chip0, 5, false);
  kernel.drive(chip0, 5, true);  // a rising edge: not asked for, no event
  EXPECT_EQ(presses, 0) << "not in the middle of the sketch's own code";
  delay(1);
  EXPECT_EQ(presses, 1);

  // Events the kernel had to drop show as a gap in the sequence numbers,
  // and are counted all the same.
  kernel.drive(chip0, 5, false);
  kernel.line(chip0, 5).events.back().line_seqno += 3;
  millis();
  EXPECT_EQ(presses, 5);

  detachInterrupt(digitalPinToInterrupt(5));
  EXPECT_EQ(flags(5) & edge_flags, 0u);
  kernel.drive(chip0, 5, true);
  kernel.drive(chip0, 5, false);
  delay(1);
  EXPECT_EQ(presses, 5);
}

TEST_F(OnTheLinuxBoard, AnInterruptKeepsThroughAChangeOfPull) {
  presses = 0;
  pinMode(5, INPUT);
  attachInterrupt(5, count_press, CHANGE);
  pinMode(5, INPUT_PULLUP);
  EXPECT_EQ(flags(5), (uint64_t)(GPIO_V2_LINE_FLAG_INPUT | GPIO_V2_LINE_FLAG_BIAS_PULL_UP | edge_flags));
  pinMode(5, OUTPUT);  // an output has no interrupt
  EXPECT_EQ(flags(5) & edge_flags, 0u);
}

TEST_F(OnTheLinuxBoard, GpioThirteenGetsTheSoCsPwmThroughSysfs) {
  offer_pwm();
  CaptureStderr();
  analogWrite(13, 128);
  analogWrite(13, 64);
  std::string err = GetCapturedStderr();
  EXPECT_EQ(err, "libVexoDuino: GPIO 13: the SoC's PWM at 490.196 Hz (" + pwmchip + "/pwm1)\n");
  EXPECT_EQ(writes_under(pwmchip), (std::vector<std::string>{"/export=1", "/pwm1/period=2040000",
                                                             "/pwm1/duty_cycle=1024000", "/pwm1/enable=1",
                                                             "/pwm1/duty_cycle=512000", "/pwm1/enable=1"}));
  EXPECT_FALSE(kernel.line(chip0, 13).requested) << "the pin stays the PWM's";
  digitalWrite(13, HIGH);  // ends the PWM: the pin is a GPIO output again
  EXPECT_EQ(writes_under(pwmchip).back(), "/pwm1/enable=0");
  EXPECT_TRUE(kernel.line(chip0, 13).output);
  EXPECT_TRUE(kernel.line(chip0, 13).level);
}

TEST_F(OnTheLinuxBoard, WithoutTheSoCsPwmAThreadOfTheLibraryPulsesTheLine) {
  CaptureStderr();
  analogWrite(13, 128);
  std::string err = GetCapturedStderr();
  EXPECT_EQ(err.rfind("libVexoDuino: GPIO 13: the library's own PWM at 490.196 Hz, timed by a thread of its own "
                      "(the kernel offers no PWM: ",
                      0),
            0u)
      << err;
  EXPECT_TRUE(kernel.line(chip0, 13).output);
  // The thread writes high and low; wait for both, however loaded the machine.
  auto both_written = [&] {
    std::lock_guard<std::recursive_mutex> lock(kernel.lock());
    bool high = false, low = false;
    for (const gpio_v2_line_values &v : kernel.set_values) (v.bits & 1 ? high : low) = true;
    return high && low;
  };
  for (int i = 0; i < 2000 && !both_written(); ++i) {
    timespec pause = {0, 1000000};
    nanosleep(&pause, nullptr);
  }
  EXPECT_TRUE(both_written());
  digitalWrite(13, LOW);
  size_t writes = kernel.set_values.size();
  timespec pause = {0, 10000000};
  nanosleep(&pause, nullptr);
  EXPECT_EQ(kernel.set_values.size(), writes) << "after digitalWrite the thread writes no more";
  EXPECT_FALSE(kernel.line(chip0, 13).level);
}

TEST_F(OnTheLinuxBoard, APinTakenAsAGpioLineKeepsToTheLibrarysPwm) {
  offer_pwm();
  pinMode(13, OUTPUT);
  CaptureStderr();
  analogWrite(13, 10);
  std::string err = GetCapturedStderr();
  EXPECT_NE(err.find("(the sketch took GPIO 13 as a GPIO line (pinMode)"), std::string::npos) << err;
  EXPECT_TRUE(writes_under(pwmchip).empty());
  digitalWrite(13, LOW);
}
