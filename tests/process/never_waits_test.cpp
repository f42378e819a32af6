// Sketches that never call delay: a sweep paced by millis() alone, and one
// that spends the run in its own code. The run limits end both, board time
// moves on the virtual clock by the fixed cost of each call, and their pin
// traces show every step where it was meant to be.
#include <gtest/gtest.h>

#include "process.h"

namespace {

const int sweep[6] = {4, 17, 22, 10, 9, 11};

// The last time stamp of a VCD: where the trace ends.
std::string vcd_end(const std::string &vcd) { return vcd.substr(vcd.rfind('#')); }

}  // namespace

TEST(NeverWaits, AMillisPacedSweepStepsExactlyAndEndsAtTheRunLimit) {
  std::string dir = temp_dir();
  ProgramRun run = run_program("sweep", {{}, {"VEXO_VCD=" + dir + "/vcd", "VEXO_RUN_MS=1000"}});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(vcd_end(read_file(dir + "/vcd")), "#1000000\n");
  // Each LED lit for 80 ms in turn, stepping on the microsecond.
  std::map<std::string, std::vector<Change>> vcd = vcd_as_sigrok_reads_it(dir + "/vcd");
  for (int place = 0; place < 6; ++place) {
    std::string name = "gpio" + std::to_string(sweep[place]);
    std::vector<Change> expected;
    for (unsigned long long on = place * 80000ull; on < 1000000; on += 480000) {
      expected.push_back({on, '1'});
      if (on + 80000 < 1000000) expected.push_back({on + 80000, '0'});
    }
    std::vector<Change> changes;
    for (const Change &c : vcd[name])
      if (c.us != 0 || c.value == '1') changes.push_back(c);  // sigrok repeats the initial low at 0
    EXPECT_EQ(changes, expected) << name;
  }
  // The same run again is the same to the byte.
  run_program("sweep", {{}, {"VEXO_VCD=" + dir + "/again", "VEXO_RUN_MS=1000"}});
  EXPECT_EQ(read_file(dir + "/again"), read_file(dir + "/vcd"));
}

// Each pass is the runner's call of loop, free, and one millis(), 1 us.
TEST(NeverWaits, PassesEndItAtTheSameBoardTimeEachRun) {
  std::string dir = temp_dir();
  ProgramRun run = run_program("sweep", {{}, {"VEXO_TRACE=" + dir + "/trace", "VEXO_RUN_PASSES=100000"}});
  EXPECT_EQ(run.status, 0);
  std::vector<TraceLine> trace = read_trace(dir + "/trace");
  ASSERT_FALSE(trace.empty());
  EXPECT_EQ(trace.back().text, "exit 0");
  EXPECT_EQ(trace.back().us, 100000u);
  // millis() reads at the end of its microsecond: 80 at the first call to
  // reach 80,000 us, and the step's writes at that instant.
  bool stepped = false;
  for (size_t i = 0; i + 2 < trace.size(); ++i) {
    if (trace[i].text != "millis = 80") continue;
    EXPECT_EQ(trace[i].us, 80000u);
    EXPECT_EQ(trace[i + 1].text, "digitalWrite 4 0");
    EXPECT_EQ(trace[i + 1].us, 80000u);
    stepped = true;
    break;
  }
  EXPECT_TRUE(stepped);
}

TEST(NeverWaits, TheRunLimitEndsItOnTheRealClock) {
  std::string dir = temp_dir();
  ProgramRun run = run_program("sweep", {{}, {"VEXO_CLOCK=real", "VEXO_VCD=" + dir + "/vcd", "VEXO_RUN_MS=300"}});
  EXPECT_EQ(run.status, 0) << run.err;
  std::string vcd = read_file(dir + "/vcd");
  EXPECT_GE(std::stoull(vcd_end(vcd).substr(1)), 300000u);
  EXPECT_NE(vcd.find("gpio17"), std::string::npos);
}

// for (;;) {} after a write: no call the limit could be seen at, so a
// thread of the library's ends the run, with every file whole.
TEST(NeverWaits, ASketchThatCallsNothingEndsAtTheRunLimitOnTheRealClock) {
  std::string dir = temp_dir();
  ProgramRun run = run_program("sweep", {{"spin"},
                                         {"VEXO_CLOCK=real", "VEXO_VCD=" + dir + "/vcd", "VEXO_TRACE=" + dir + "/trace",
                                          "VEXO_RUN_MS=200"}});
  EXPECT_EQ(run.status, 0) << run.err;
  std::vector<TraceLine> trace = read_trace(dir + "/trace");
  ASSERT_FALSE(trace.empty());
  EXPECT_EQ(trace.back().text, "exit 0");
  EXPECT_GE(trace.back().us, 200000u);
  std::map<std::string, std::vector<Change>> vcd = vcd_as_sigrok_reads_it(dir + "/vcd");
  ASSERT_FALSE(vcd["gpio13"].empty());
  EXPECT_EQ(vcd["gpio13"].back().value, '1');

  // And by SIGTERM, as ever.
  run = run_program("sweep", {{"spin"}, {"VEXO_CLOCK=real", "VEXO_TRACE=" + dir + "/trace"}, false, "", 300});
  EXPECT_EQ(run.signal, 15);
  EXPECT_EQ(read_trace(dir + "/trace").back().text, "signal SIGTERM");
}
