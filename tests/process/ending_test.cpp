// How a run ends: whatever the sketch is doing when a signal comes, every
// output file is finished and the process ends by that signal, in bounded
// time.
#include <gtest/gtest.h>

#include <signal.h>

#include <thread>

#include "process.h"

namespace {

constexpr int hang_ms = 30000;  // far past any finish, even under emulation

// The files of a run with every output set, in dir.
std::vector<std::string> every_output(const std::string &dir) {
  return {"VEXO_CLOCK=real",          "VEXO_TRACE=" + dir + "/trace", "VEXO_VCD=" + dir + "/pins.vcd",
          "VEXO_PNG=" + dir + "/p.png", "VEXO_GIF=" + dir + "/p.gif",  "VEXO_I2C_LOG=" + dir + "/i2c"};
}

// The trace is whole and closed by the line that names how the run ended.
void expect_closed_trace(const std::string &dir, const std::string &last) {
  std::string trace = read_file(dir + "/trace");
  ASSERT_FALSE(trace.empty());
  EXPECT_EQ(trace.back(), '\n');
  std::vector<TraceLine> lines;
  ASSERT_NO_THROW(lines = read_trace(dir + "/trace"));
  EXPECT_EQ(lines.back().text, last);
}

// Runs busy in each mode, with every output set, ended by SIGTERM after
// each moment: each run ends by it with its files finished.
void expect_ended_by_sigterm(const std::vector<std::pair<std::string, int>> &cases) {
  const size_t count = cases.size();
  std::vector<std::string> dirs;
  std::vector<ProgramRun> runs(count);
  std::vector<std::thread> threads;
  for (size_t i = 0; i < count; ++i) {
    dirs.push_back(temp_dir());
    RunOptions options = {{cases[i].first}, every_output(dirs[i])};
    options.kill_after_ms = cases[i].second;
    options.kill_timer_file = dirs[i] + "/trace";
    options.give_up_after_ms = hang_ms;
    threads.emplace_back([&runs, i, options] { runs[i] = run_program("busy", options); });
  }
  for (std::thread &t : threads) t.join();
  for (size_t i = 0; i < count; ++i) {
    SCOPED_TRACE(cases[i].first + " after " + std::to_string(cases[i].second) + " ms");
    ASSERT_FALSE(runs[i].hung);
    EXPECT_EQ(runs[i].signal, SIGTERM) << runs[i].err;
    EXPECT_EQ(runs[i].err, "");
    expect_closed_trace(dirs[i], "signal SIGTERM");
    std::map<std::string, std::vector<Change>> pins;
    ASSERT_NO_THROW(pins = vcd_as_sigrok_reads_it(dirs[i] + "/pins.vcd"));
    EXPECT_EQ(pins.size(), 1u);
  }
}

// A sketch busy in the allocator with code of its own for most of each
// pass: the library finishes the run in ordinary code, not in the signal's
// handler in the middle of the sketch's malloc() (ThreadSanitizer, which
// runs this too, says where a handler calls what it must not).
TEST(Ending, ASketchAllocatingInItsOwnCodeIsEndedInOrdinaryCode) {
  expect_ended_by_sigterm({{"work", 150}, {"work", 230}, {"work", 310}, {"work", 390}});
}

// A sketch that never calls the library again: the library's thread ends
// the run.
TEST(Ending, ASketchThatNeverCallsTheLibraryAgainIsEndedByTheLibrarysThread) {
  expect_ended_by_sigterm({{"spin", 100}, {"spin", 200}});
}

}  // namespace
