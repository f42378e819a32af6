// pinMode on a pin that is an output already, through the sketch's own
// calls on both boards: the level stays, as microcontroller libraries keep
// it; only a pin newly made an output starts low.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "linux_board/linux_board.h"
#include "linux_fake_kernel.h"
#include "pins/pins.h"
#include "runtime/run.h"
#include "sim/sim_board.h"
#include "vexoduino.h"

using namespace vexo;

namespace {

// The level at the pin as the board's far side sees it.
void expect_kept_level(std::unique_ptr<Board> board, const std::function<bool()> &level_at_pin, const char *name) {
  SCOPED_TRACE(name);
  vexo::Run run;
  run.use_board(std::move(board), nullptr);
  pins::reset();
  pinMode(17, OUTPUT);
  EXPECT_FALSE(level_at_pin()) << "a new output starts low";
  digitalWrite(17, HIGH);
  pinMode(17, OUTPUT);
  EXPECT_TRUE(level_at_pin()) << "made an output again";
  EXPECT_EQ(digitalRead(17), HIGH);

  pinMode(17, INPUT);
  pinMode(17, OUTPUT);
  EXPECT_FALSE(level_at_pin()) << "an output again after being an input starts low";
  pins::reset();
}

TEST(PinModes, AnOutputMadeAnOutputAgainKeepsItsLevelOnBothBoards) {
  std::string error;
  std::unique_ptr<sim::SimBoard> sim = sim::SimBoard::make(sim::SimBoard::Settings(), &error);
  ASSERT_TRUE(sim) << error;
  sim::SimBoard *simulated = sim.get();
  expect_kept_level(std::move(sim), [&] { return simulated->pin_read(17); }, "simulated board");

  fake::Kernel kernel;
  kernel.add_chip("/dev/gpiochip0", "pinctrl-bcm2835", 54);
  std::unique_ptr<Board> linux_board = linux_board::make(linux_board::Settings(), kernel);
  ASSERT_TRUE(linux_board);
  expect_kept_level(std::move(linux_board), [&] { return kernel.line("/dev/gpiochip0", 17).level; }, "Linux board");
}

}  // namespace
