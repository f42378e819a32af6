// chaser and pulse, call for call and in board time, and their pin traces
// as a real logic-analyser tool reads them.
#include <gtest/gtest.h>

#include <map>

#include "process.h"

namespace {

const int chase_order[6] = {4, 17, 22, 10, 9, 11};  // header pins 7, 11, 15, 19, 21, 23

struct Traced {
  std::vector<TraceLine> trace;
  std::map<std::string, std::vector<Change>> vcd;
};

Traced run_traced(const char *program, int passes) {
  std::string dir = temp_dir();
  ProgramRun run = run_program(program, {{}, {"VEXO_TRACE=" + dir + "/trace", "VEXO_VCD=" + dir + "/vcd",
                                               "VEXO_RUN_PASSES=" + std::to_string(passes)}});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, "");
  return {read_trace(dir + "/trace"), vcd_as_sigrok_reads_it(dir + "/vcd")};
}

std::vector<std::string> texts(const std::vector<TraceLine> &trace, size_t from, size_t to) {
  std::vector<std::string> out;
  for (size_t i = from; i < to; ++i) out.push_back(trace[i].text);
  return out;
}

}  // namespace

TEST(Chaser, SetupMakesAllSixOutputsThenWritesThemLowInChaseOrder) {
  Traced t = run_traced("chaser", 1);
  std::vector<std::string> expected = {"setup"};
  for (int gpio : chase_order) expected.push_back("pinMode " + std::to_string(gpio) + " 1");
  for (int gpio : chase_order) expected.push_back("digitalWrite " + std::to_string(gpio) + " 0");
  expected.push_back("loop");
  EXPECT_EQ(texts(t.trace, 0, 14), expected);
  for (size_t i = 0; i < 14; ++i) EXPECT_EQ(t.trace[i].us, 0u);
}

TEST(Chaser, EachPassLightsTheSixInTurnFor100Ms) {
  const int passes = 3;
  Traced t = run_traced("chaser", passes);
  std::vector<std::string> expected;
  for (int pass = 0; pass < passes; ++pass) {
    expected.push_back("loop");
    for (int gpio : chase_order) {
      expected.push_back("digitalWrite " + std::to_string(gpio) + " 1");
      expected.push_back("delay 100");
      expected.push_back("digitalWrite " + std::to_string(gpio) + " 0");
    }
  }
  expected.push_back("exit 0");
  ASSERT_EQ(texts(t.trace, 13, t.trace.size()), expected);

  // Every high write at a multiple of 100 ms, in order; at most one lit at any instant.
  std::map<std::string, bool> lit;
  unsigned long long step = 0;
  for (const TraceLine &line : t.trace) {
    if (line.name != "digitalWrite") continue;
    lit[line.args[0]] = line.args[1] == "1";
    int on = 0;
    for (auto &[pin, high] : lit) on += high;
    EXPECT_LE(on, 1) << line.us;
    if (line.args[1] == "1") {
      EXPECT_EQ(line.us, 100000 * step++);
    }
  }
  EXPECT_EQ(step, 6u * passes);
}

TEST(Chaser, ThePinTraceShowsTheChase) {
  Traced t = run_traced("chaser", 2);
  ASSERT_EQ(t.vcd.size(), 6u);
  for (int place = 0; place < 6; ++place) {
    std::string name = "gpio" + std::to_string(chase_order[place]);
    std::vector<Change> changes;
    for (const Change &c : t.vcd[name])
      if (c.us != 0 || c.value == '1') changes.push_back(c);  // sigrok repeats the initial low at 0
    std::vector<Change> expected;
    for (int pass = 0; pass < 2; ++pass) {
      unsigned long long on = pass * 600000ull + place * 100000ull;
      expected.push_back({on, '1'});
      // The run ends at the instant of the last low write: a capture holds
      // no sample at its own end time.
      if (on + 100000 < 1200000) expected.push_back({on + 100000, '0'});
    }
    EXPECT_EQ(changes, expected) << name;
  }
}

TEST(Pulse, BlinksPin13Lit500DarkFor500) {
  Traced t = run_traced("pulse", 3);
  std::vector<std::string> expected = {"setup", "pinMode 13 1"};
  for (int pass = 0; pass < 3; ++pass)
    for (const char *call : {"loop", "digitalWrite 13 1", "delay 500", "digitalWrite 13 0", "delay 500"})
      expected.push_back(call);
  expected.push_back("exit 0");
  EXPECT_EQ(texts(t.trace, 0, t.trace.size()), expected);

  std::vector<Change> blink = t.vcd["gpio13"];
  std::vector<Change> want = {{0, '1'}, {500000, '0'}, {1000000, '1'}, {1500000, '0'}, {2000000, '1'}, {2500000, '0'}};
  EXPECT_EQ(blink, want);
  EXPECT_EQ(t.vcd.size(), 1u);  // nothing but pin 13
}

// On the real clock delay(500) waits at least 500 ms: each write of pin 13
// comes at least 500 ms of board time after the one before. Only a lower
// bound: a loaded machine may make a wait longer, never shorter.
TEST(Pulse, OnTheRealClockEachWriteComesAtLeast500MsAfterTheLast) {
  std::string dir = temp_dir();
  ProgramRun run = run_program("pulse", {{}, {"VEXO_CLOCK=real", "VEXO_TRACE=" + dir + "/trace", "VEXO_RUN_MS=1600"}});
  EXPECT_EQ(run.status, 0);
  std::vector<unsigned long long> writes;
  for (const TraceLine &line : read_trace(dir + "/trace"))
    if (line.name == "digitalWrite") writes.push_back(line.us);
  ASSERT_GE(writes.size(), 2u);
  for (size_t i = 1; i < writes.size(); ++i) EXPECT_GE(writes[i] - writes[i - 1], 500000u) << "write " << i;
}
