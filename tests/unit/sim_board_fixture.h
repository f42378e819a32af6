// A test on a fresh simulated board with the default settings, made the
// board in use for the length of the test.
#ifndef VEXO_TESTS_SIM_BOARD_FIXTURE_H
#define VEXO_TESTS_SIM_BOARD_FIXTURE_H

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "runtime/board.h"
#include "sim/sim_board.h"

struct OnASimulatedBoard : ::testing::Test {
  void SetUp() override {
    std::string error;
    board = vexo::sim::SimBoard::make(vexo::sim::SimBoard::Settings(), &error);
    ASSERT_TRUE(board) << error;
    vexo::set_board(board.get());
  }
  void TearDown() override { vexo::set_board(nullptr); }

  std::unique_ptr<vexo::sim::SimBoard> board;
};

#endif
