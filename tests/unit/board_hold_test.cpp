// Holding the board still (the web view's pause) on the real clock: the
// sketch's next call waits until it is let go, and board time stands still
// for as long as it is held.
#include <gtest/gtest.h>

#include <time.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "runtime/clock.h"

using namespace vexo;

namespace {

uint64_t wall_ns() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return (uint64_t)ts.tv_sec * 1000000000u + (uint64_t)ts.tv_nsec;
}

TEST(BoardHold, TheNextCallWaitsAndBoardTimeStandsStillUntilLetGo) {
  clock::start(false);
  uint64_t before = clock::now_ns(), wall_before = wall_ns();
  clock::hold(true);
  EXPECT_TRUE(clock::held());
  uint64_t held_at = clock::now_ns(), wall_held = wall_ns();

  std::atomic<bool> returned{false};
  std::thread sketch([&] {
    clock::call_made();
    returned = true;
  });
  while (!clock::sketch_held()) std::this_thread::yield();
  usleep(20000);
  EXPECT_FALSE(returned);
  EXPECT_EQ(clock::now_ns(), held_at);
  uint64_t wall_let_go = wall_ns();
  clock::hold(false);
  sketch.join();
  EXPECT_TRUE(returned);
  EXPECT_FALSE(clock::held());

  // Board time went on from where it stood, short of the real time passed
  // by at least the time it was surely held.
  uint64_t after = clock::now_ns(), wall_after = wall_ns();
  EXPECT_GE(after, held_at);
  EXPECT_LE(after - before, (wall_after - wall_before) - (wall_let_go - wall_held));
  clock::call_made();  // no longer held: returns at once
}

}  // namespace
