// A sketch with the habits of microcontroller sketches, run as a user runs
// it on the virtual clock: a pulled-up button whose presses come from
// VEXO_INPUTS, a FALLING interrupt that counts them, the LED on GPIO 13
// dimmed by PWM, and Serial. Its pin trace is read back by sigrok-cli.
#include <gtest/gtest.h>

#include <stdio.h>

#include <map>

#include "process.h"

namespace {

// Presses at 1000 ms and at 2500 ms, with a bounce 20 ms into the second.
const char presses[] = "1000:5=0;1200:5=1;2500:5=0;2510:5=1;2520:5=0;2530:5=1";

struct DimmerRun {
  ProgramRun run;
  std::vector<TraceLine> trace;
  std::map<std::string, std::vector<Change>> vcd;
};

DimmerRun run_dimmer(const std::string &inputs) {
  std::string dir = temp_dir();
  DimmerRun r;
  r.run = run_program("dimmer", {{}, {"VEXO_TRACE=" + dir + "/trace", "VEXO_VCD=" + dir + "/vcd",
                                       "VEXO_RUN_MS=3000", "VEXO_INPUTS=" + inputs}});
  r.trace = read_trace(dir + "/trace");
  r.vcd = vcd_as_sigrok_reads_it(dir + "/vcd");
  return r;
}

// The high time of each period of a PWM, keyed by the time the period began.
std::map<unsigned long long, unsigned long long> high_times(const std::vector<Change> &changes, unsigned long long period) {
  std::map<unsigned long long, unsigned long long> highs;
  for (size_t i = 0; i + 2 < changes.size(); ++i) {
    if (changes[i].value != '1' || changes[i + 1].value != '0') continue;
    if (changes[i + 2].value == '1') {
      EXPECT_EQ(changes[i + 2].us - changes[i].us, period) << "at " << changes[i].us;
    }
    highs[changes[i].us] = changes[i + 1].us - changes[i].us;
  }
  return highs;
}

}  // namespace

TEST(Dimmer, EachPressRunsItsHandlerAtTheMomentOfTheEdge) {
  DimmerRun r = run_dimmer(presses);
  ASSERT_EQ(r.run.status, 0) << r.run.err;
  EXPECT_EQ(r.run.err, "");
  // The pull-up holds the open button high; each falling edge is counted,
  // the bounce's as well, at the board time it came.
  EXPECT_EQ(r.run.out,
            "button 1\n"
            "press 1 at 1000 ms, duty 0x80\n"
            "press 2 at 2500 ms, duty 0xC0\n"
            "press 3 at 2520 ms, duty 0x40\n");
  std::vector<std::string> interrupts;
  for (const TraceLine &line : r.trace)
    if (line.name == "interrupt") interrupts.push_back(std::to_string(line.us) + " " + line.text);
  EXPECT_EQ(interrupts, (std::vector<std::string>{"1000000 interrupt 5 0 1000000", "2500000 interrupt 5 0 2500000",
                                                  "2520000 interrupt 5 0 2520000"}));
}

TEST(Dimmer, ThePinTraceShowsThePeriodAndEachDuty) {
  DimmerRun r = run_dimmer(presses);
  ASSERT_EQ(r.run.status, 0) << r.run.err;
  ASSERT_TRUE(r.vcd.count("gpio13"));
  const unsigned long long period = 2040, step = 8;  // 490.196 Hz, 255 steps
  std::map<unsigned long long, unsigned long long> highs = high_times(r.vcd["gpio13"], period);
  ASSERT_GT(highs.size(), 1400u);  // 3 s of periods
  for (const auto &[start, high] : highs) {
    // Each duty holds from the write that set it, the periods in phase.
    EXPECT_EQ(start % period, 0u);
    unsigned long long duty = start + period <= 1000000 ? 64 : start >= 1000000 && start + period <= 2500000 ? 128
                            : start >= 2500000 && start + period <= 2550000 ? 192
                            : start >= 2550000                          ? 64
                                                                         : 0;
    if (duty) {
      EXPECT_EQ(high, duty * step) << "period from " << start << " us";
    }
  }
}

TEST(Dimmer, AScriptFileHoldsOneChangeALine) {
  std::string dir = temp_dir();
  FILE *file = fopen((dir + "/presses").c_str(), "w");
  ASSERT_TRUE(file);
  fputs("1000:5=0\n\n1200:5=1\r\n", file);
  fclose(file);
  DimmerRun r = run_dimmer("@" + dir + "/presses");
  ASSERT_EQ(r.run.status, 0) << r.run.err;
  EXPECT_EQ(r.run.out, "button 1\npress 1 at 1000 ms, duty 0x80\n");

  ProgramRun bad = run_program("dimmer", {{}, {"VEXO_INPUTS=@" + dir + "/missing", "VEXO_RUN_MS=10"}});
  EXPECT_EQ(bad.status, 2);
  EXPECT_EQ(bad.err, "libVexoDuino: VEXO_INPUTS=\"@" + dir + "/missing\" cannot be used: the file cannot be read: no such file\n");
}

TEST(Dimmer, ABadInputScriptStopsTheRunBeforeSetup) {
  for (const char *bad : {"1000:5", "x:5=0", "1000:28=0", "1000:5=2", "2000:5=0;1000:5=1"}) {
    ProgramRun run = run_program("dimmer", {{}, {std::string("VEXO_INPUTS=") + bad, "VEXO_RUN_MS=10"}});
    EXPECT_EQ(run.status, 2) << bad;
    EXPECT_EQ(run.out, "") << bad;
    EXPECT_EQ(lines_of(run.err).size(), 1u) << run.err;
    EXPECT_EQ(run.err.rfind(std::string("libVexoDuino: VEXO_INPUTS=\"") + bad + "\" cannot be used: ", 0), 0u)
        << run.err;
  }
}
