// A run made as the runner makes one, without the runner: a simulated board
// with the sensor on it, the call trace into memory, the virtual clock. The
// sketch's calls reach the run in use, and only it.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "runtime/clock.h"
#include "runtime/run.h"
#include "sim_board_fixture.h"
#include "vexo_devices.h"
#include "vexoduino.h"

using namespace vexo;

namespace {

// A run of the test's own whose sensor measures the given readings.
struct OwnRun {
  explicit OwnRun(const char *readings) {
    run.clock().start(true);
    sim::SimBoard::Settings settings;
    settings.readings = readings;
    board = use_sim_board(run, settings, true);
    run.trace().keep_in(&trace);
  }
  vexo::Run run;
  sim::SimBoard *board = nullptr;
  std::string trace;
};

TEST(Run, TheSketchsCallsReachTheBoardAndTheTraceOfTheRunInUse) {
  OwnRun own("45.5,21.25");
  Wire.begin();
  Vexo_SHT2x sensor;
  EXPECT_NEAR(sensor.GetHumidity(), 45.5, 0.05);
  EXPECT_NEAR(sensor.GetTemperature(), 21.25, 0.05);
  pinMode(17, OUTPUT);
  digitalWrite(17, HIGH);
  EXPECT_TRUE(own.board->level(17));
  // Each call's line, at the board time the virtual clock gave it; the
  // conversions' waits are in the times of the readings.
  EXPECT_EQ(own.trace.find("0 TwoWire::begin\n"), 0u) << own.trace;
  EXPECT_NE(own.trace.find(" Vexo_SHT2x::GetHumidity = 45.5"), std::string::npos) << own.trace;
  EXPECT_NE(own.trace.find(" Vexo_SHT2x::GetTemperature = 21.2"), std::string::npos) << own.trace;
  EXPECT_NE(own.trace.find(" digitalWrite 17 1\n"), std::string::npos) << own.trace;
}

TEST(Run, AnInnerRunIsInUseForItsLifeOnly) {
  OwnRun outer("45.5,21.25");
  {
    OwnRun inner("60,30");
    EXPECT_EQ(&current_run(), &inner.run);
    pinMode(4, OUTPUT);
    digitalWrite(4, HIGH);
    EXPECT_TRUE(inner.board->level(4));
    EXPECT_FALSE(outer.board->output(4));
  }
  EXPECT_EQ(&current_run(), &outer.run);
  EXPECT_EQ(outer.trace, "") << "the inner run's calls went to its own trace";
  digitalWrite(4, HIGH);
  EXPECT_TRUE(outer.board->level(4)) << "the pin stays an output as the sketch sees it";
  EXPECT_EQ(outer.trace, "0 digitalWrite 4 1\n");
}

TEST(Run, OnceTornDownTheSketchsCallsFindNoBoard) {
  OwnRun own("45.5,21.25");
  own.run.tear_down();
  EXPECT_EQ(own.run.board(), nullptr);
  pinMode(5, OUTPUT);
  digitalWrite(5, HIGH);
  EXPECT_EQ(digitalRead(5), LOW);
  EXPECT_NE(own.trace.find(" digitalRead 5 = 0\n"), std::string::npos) << own.trace;
}

}  // namespace
