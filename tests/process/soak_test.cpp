// A short soak on the virtual clock (bench/soak is the long one): board
// time stays exact to the microsecond over thousands of passes, and what a
// program leaves behind after them is what it leaves after a few.
#include <gtest/gtest.h>

#include "process.h"

namespace {

// chaser's passes are 600 ms of delays and nothing else in board time, so
// the pin trace of 2,000 passes ends at exactly 1,200 s, and every LED has
// been lit once a pass and is dark at the end. (Read as text: sigrok-cli
// would turn 1,200 s at 1 us into 1.2 billion samples.)
TEST(Soak, ChaserAfter2000PassesEndsAtExactly1200Seconds) {
  std::string dir = temp_dir();
  ProgramRun run = run_program("chaser", {{}, {"VEXO_VCD=" + dir + "/pins.vcd", "VEXO_RUN_PASSES=2000"}});
  ASSERT_EQ(run.status, 0) << run.err;

  std::map<char, std::string> name_of;  // VCD identifier -> wire name
  std::map<std::string, int> lit;
  std::map<std::string, char> level;
  std::string last_stamp;
  for (const std::string &line : lines_of(read_file(dir + "/pins.vcd"))) {
    std::vector<std::string> w = words_of(line);
    if (w[0] == "$var") name_of[w[3][0]] = w[4];
    else if (line[0] == '#') last_stamp = line;
    else if (line.size() == 2 && name_of.count(line[1])) {
      const std::string &name = name_of[line[1]];
      lit[name] += line[0] == '1';
      level[name] = line[0];
    }
  }
  EXPECT_EQ(last_stamp, "#1200000000");
  ASSERT_EQ(name_of.size(), 6u);
  for (const auto &[id, name] : name_of) {
    EXPECT_EQ(lit[name], 2000) << name;
    EXPECT_EQ(level[name], '0') << name;
  }
}

// ticker's frames differ in bus time (a push sends only what changed), but
// the sweep of 126 frames repeats: over 20,000 frames every frame takes as
// long as the same frame a sweep earlier, to the microsecond, and the run
// ends one such frame after the last loop began.
TEST(Soak, TickerFramesKeepTheirLengthTo1UsOver20000Frames) {
  const int passes = 20000, sweep = 126;
  std::string dir = temp_dir();
  ProgramRun run = run_program("ticker", {{}, {"VEXO_TRACE=" + dir + "/trace", "VEXO_RUN_PASSES=" + std::to_string(passes)}});
  ASSERT_EQ(run.status, 0) << run.err;

  std::vector<uint64_t> starts;  // of each pass, then the end of the run
  std::string last;
  for (const TraceLine &line : read_trace(dir + "/trace")) {
    if (line.name == "loop" || line.name == "exit") starts.push_back(line.us);
    last = line.text;
  }
  EXPECT_EQ(last, "exit 0");
  ASSERT_EQ(starts.size(), (size_t)passes + 1);
  int mismatches = 0;
  for (int k = sweep + 1; k < passes; ++k)
    if (starts[k + 1] - starts[k] != starts[k + 1 - sweep] - starts[k - sweep]) ++mismatches;
  EXPECT_EQ(mismatches, 0);
}

}  // namespace
