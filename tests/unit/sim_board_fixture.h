// A test on a fresh simulated board with the default settings, the board
// of a run of the test's own.
#ifndef VEXO_TESTS_SIM_BOARD_FIXTURE_H
#define VEXO_TESTS_SIM_BOARD_FIXTURE_H

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "runtime/run.h"
#include "sim/sim_board.h"

struct OnASimulatedBoard : ::testing::Test {
  void SetUp() override {
    std::string error;
    std::unique_ptr<vexo::sim::SimBoard> made = vexo::sim::SimBoard::make(vexo::sim::SimBoard::Settings(), &error);
    ASSERT_TRUE(made) << error;
    board = made.get();
    run.use_board(std::move(made), nullptr);
  }

  vexo::Run run;
  vexo::sim::SimBoard *board = nullptr;
};

#endif
