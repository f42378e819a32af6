// A test on a fresh simulated board with the default settings, the board
// of a run of the test's own.
#ifndef VEXO_TESTS_SIM_BOARD_FIXTURE_H
#define VEXO_TESTS_SIM_BOARD_FIXTURE_H

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "runtime/run.h"
#include "sim/sim_board.h"

// A simulated board made with settings and put in run, shown by itself
// when shown (its trace notes and views); nullptr, the test failed, when
// the settings are refused.
inline vexo::sim::SimBoard *use_sim_board(vexo::Run &run, const vexo::sim::SimBoard::Settings &settings,
                                          bool shown = false) {
  std::string error;
  std::unique_ptr<vexo::sim::SimBoard> made = vexo::sim::SimBoard::make(settings, &error);
  if (!made) {
    ADD_FAILURE() << error;
    return nullptr;
  }
  vexo::sim::SimBoard *board = made.get();
  run.use_board(std::move(made), shown ? board : nullptr);
  return board;
}

struct OnASimulatedBoard : ::testing::Test {
  void SetUp() override { ASSERT_TRUE(board = use_sim_board(run, vexo::sim::SimBoard::Settings())); }

  vexo::Run run;
  vexo::sim::SimBoard *board = nullptr;
};

#endif
