// The simulated board's inputs through the sketch's calls: pulls, what a
// user drives, the input script, and interrupts on the virtual clock.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "pins/pins.h"
#include "runtime/clock.h"
#include "runtime/run.h"
#include "sim_board_fixture.h"
#include "vexoduino.h"

using namespace vexo;

namespace {

// A user who has pressed nothing but the pins in driven.
struct User final : sim::BoardInputs {
  int driven[pins::gpio_count];
  User() {
    for (int &d : driven) d = -1;
  }
  int input_drive(int gpio) override { return driven[gpio]; }
  sim::Reading measuring(const sim::Reading &scheduled) override { return scheduled; }
};

struct SimInputs : ::testing::Test {
  void make(const std::string &script = "") {
    clock::start(true);
    sim::SimBoard::Settings settings;
    settings.inputs = script;
    ASSERT_TRUE(board = use_sim_board(run, settings));
    pins::reset();
  }
  void TearDown() override { pins::reset(); }
  vexo::Run run;
  sim::SimBoard *board = nullptr;
};

std::vector<unsigned long> seen;  // millis() at each handler run
void note_time() { seen.push_back(millis()); }
// A handler that itself waits: the edges that come meanwhile wait their turn.
void slow_handler() {
  seen.push_back(millis());
  delay(10);
}

}  // namespace

TEST_F(SimInputs, AnUndrivenInputReadsItsPullAndAUserDrivesItOver) {
  make();
  User user;
  board->drive_from(&user);
  pinMode(5, INPUT_PULLUP);
  pinMode(6, INPUT_PULLDOWN);
  pinMode(7, INPUT);
  EXPECT_EQ(digitalRead(5), HIGH);
  EXPECT_EQ(digitalRead(6), LOW);
  EXPECT_EQ(digitalRead(7), LOW);
  user.driven[5] = 0;  // the web view's button pulls it to the other level
  user.driven[6] = 1;
  EXPECT_EQ(digitalRead(5), LOW);
  EXPECT_EQ(digitalRead(6), HIGH);
  board->drive_from(nullptr);
}

TEST_F(SimInputs, TheScriptDrivesAtItsBoardTimes) {
  make("100:5=0;300:5=1");
  pinMode(5, INPUT_PULLUP);
  EXPECT_EQ(digitalRead(5), HIGH);
  delay(100);
  EXPECT_EQ(digitalRead(5), LOW);
  delay(199);
  EXPECT_EQ(digitalRead(5), LOW);
  delay(1);
  EXPECT_EQ(digitalRead(5), HIGH);
}

TEST_F(SimInputs, HandlersRunAtTheirEdgesDuringAWaitAndOnlyForTheirEdges) {
  make("100:5=0;150:5=1;200:5=0;250:6=1;400:5=1");
  seen.clear();
  pinMode(5, INPUT_PULLUP);
  pinMode(6, INPUT);
  attachInterrupt(digitalPinToInterrupt(5), note_time, FALLING);
  attachInterrupt(digitalPinToInterrupt(6), note_time, RISING);
  delay(300);
  EXPECT_EQ(seen, (std::vector<unsigned long>{100, 200, 250}));
  EXPECT_EQ(millis(), 300u) << "the wait ends when it was to";
  detachInterrupt(digitalPinToInterrupt(6));
  attachInterrupt(digitalPinToInterrupt(5), note_time, CHANGE);
  delay(200);
  EXPECT_EQ(seen, (std::vector<unsigned long>{100, 200, 250, 400}));
}

TEST_F(SimInputs, EdgesDuringAHandlerAreCountedAndRunAfterIt) {
  make("100:5=1;102:5=0;104:5=1;106:5=0;108:5=1");
  seen.clear();
  pinMode(5, INPUT);
  attachInterrupt(digitalPinToInterrupt(5), slow_handler, RISING);
  delay(200);
  // One at a time, never inside another: the edges at 104 and 108 came
  // while the first handler waited, and each runs after it.
  EXPECT_EQ(seen, (std::vector<unsigned long>{100, 110, 120}));
}

TEST_F(SimInputs, AnEdgeBetweenCallsRunsItsHandlerAtTheNextCall) {
  make("5:5=1");
  seen.clear();
  pinMode(5, INPUT);
  attachInterrupt(digitalPinToInterrupt(5), note_time, RISING);
  clock::charge_ns(10000000);  // board time passes in a call, a bus transfer say
  EXPECT_TRUE(seen.empty()) << "not in the middle of the sketch's own code";
  millis();
  EXPECT_EQ(seen, (std::vector<unsigned long>{10}));
}

TEST_F(SimInputs, MisuseIsSaidOnceAndChangesNothing) {
  make("10:5=1");
  seen.clear();
  pinMode(4, OUTPUT);
  testing::internal::CaptureStderr();
  attachInterrupt(4, note_time, RISING);
  attachInterrupt(4, note_time, RISING);
  attachInterrupt(-1, note_time, RISING);
  pinMode(5, INPUT);
  attachInterrupt(5, note_time, 7);
  analogWrite(4, 256);
  analogWrite(4, -1);
  analogWrite(40, 10);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err,
            "libVexoDuino: attachInterrupt(4, ...): GPIO 4 is not an input (call pinMode(4, INPUT) or INPUT_PULLUP "
            "first); ignored\n"
            "libVexoDuino: attachInterrupt(-1): not an interrupt number; digitalPinToInterrupt(pin) gives one for "
            "GPIO 0 to 27; ignored\n"
            "libVexoDuino: attachInterrupt(5, ..., 7): mode 7 is none of CHANGE (1), FALLING (2) and RISING (3); "
            "ignored\n"
            "libVexoDuino: analogWrite(4, 256): 256 is outside 0 (always low) to 255 (always high); ignored\n"
            "libVexoDuino: analogWrite(40): the board has no GPIO 40 (pins are GPIO 0 to 27; header pin 40 is GPIO "
            "21, bPinTowPin[40]); ignored\n");
  delay(20);
  EXPECT_TRUE(seen.empty());
  EXPECT_EQ(digitalRead(4), LOW);
}

TEST_F(SimInputs, APwmReadsItsWaveAndAWriteEndsIt) {
  make();
  analogWrite(13, 128);  // makes the pin an output: high 1024 us of 2040
  EXPECT_TRUE(pins::is_output(13));
  // A read takes a microsecond of board time and reads at its end.
  EXPECT_EQ(digitalRead(13), HIGH);
  delayMicroseconds(1021);
  EXPECT_EQ(digitalRead(13), HIGH);  // 1023 us into the period
  EXPECT_EQ(digitalRead(13), LOW);
  digitalWrite(13, HIGH);
  delayMicroseconds(2040);
  EXPECT_EQ(digitalRead(13), HIGH);
  analogWrite(13, 0);
  EXPECT_EQ(digitalRead(13), LOW);
}
