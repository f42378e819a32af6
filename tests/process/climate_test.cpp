// climate as a user runs it, on the simulated board with scripted readings:
// the exact text of each line, "nan" and the two stderr lines of a failing
// sensor, the pace in board time, and whole lines when it is killed.
#include <gtest/gtest.h>

#include <math.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>

#include <regex>

#include "process.h"

namespace {

// What the part gives for a reading: the nearest of its 12-bit (humidity)
// or 14-bit (temperature) steps within its raw range, converted back by the
// datasheet's formula to the single-precision value the driver returns,
// then printed by printf's %.2f.
std::string printed(double value, bool humidity) {
  double offset = humidity ? -6.0 : -46.85, span = humidity ? 125.0 : 175.72;
  int bits = humidity ? 12 : 14;
  double step = 65536.0 / (1 << bits);
  double code = fmin(fmax(round((value - offset) / span * 65536.0 / step), 0), (1 << bits) - 1);
  float reading = (float)(offset + span * (code * step) / 65536.0);
  char text[32];
  snprintf(text, sizeof text, "%.2f", (double)reading);
  return text;
}

std::string line(const std::string &rh, const std::string &t) {
  return "Humidity(%RH): " + rh + "     Temperature(C): " + t;
}

const std::regex line_format(R"(Humidity\(%RH\): (-?[0-9]+\.[0-9]{2}|nan)     Temperature\(C\): (-?[0-9]+\.[0-9]{2}|nan))");

std::vector<std::string> sensor_messages(const std::string &err) {
  std::vector<std::string> messages;
  for (const std::string &l : lines_of(err))
    if (l.find("SHT2x") != std::string::npos) messages.push_back(l);
  return messages;
}

}  // namespace

TEST(Climate, PrintsEachReadingInTheExactFormat) {
  // Each claim is what the part's quantised reading prints; the test checks
  // the claim against the datasheet arithmetic before the program.
  struct Case {
    double rh, t;
    const char *rh_text, *t_text;
  } cases[] = {
      {45.678, 23.5, "45.67", "23.50"},
      {9.5, -5.5, "9.50", "-5.50"},       // below ten; negative
      {100.5, -40, "100.51", "-40.00"},   // above 100, three integer digits, not clamped
      {50, 0, "50.00", "-0.00"},          // the nearest temperature step lies just below zero
      {110, 100, "110.00", "100.00"},
  };
  std::string script;
  std::vector<std::string> expected;
  for (const Case &c : cases) {
    ASSERT_EQ(printed(c.rh, true), c.rh_text);
    ASSERT_EQ(printed(c.t, false), c.t_text);
    script += std::to_string(c.rh) + "," + std::to_string(c.t) + ";";
    expected.push_back(line(c.rh_text, c.t_text));
  }
  ProgramRun run = run_program("climate", {{}, {"VEXO_SHT2X=" + script, "VEXO_RUN_PASSES=5"}});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(lines_of(run.out), expected);
  EXPECT_EQ(run.out.substr(0, 47), "Humidity(%RH): 45.67     Temperature(C): 23.50\n");
  EXPECT_EQ(run.out.back(), '\n');
  EXPECT_EQ(sensor_messages(run.err), std::vector<std::string>{});
}

TEST(Climate, AFailingSensorPrintsNanAndIsSaidOnceWhenItFailsAndOnceWhenItIsBack) {
  ProgramRun run =
      run_program("climate", {{}, {"VEXO_SHT2X=45.678,23.5;nack;nack;crc;9.5,-5.5", "VEXO_RUN_PASSES=6"}});
  EXPECT_EQ(run.status, 0);
  std::string good = line("45.67", "23.50"), nan = line("nan", "nan"), back = line("9.50", "-5.50");
  EXPECT_EQ(lines_of(run.out), (std::vector<std::string>{good, nan, nan, nan, back, back}));
  EXPECT_EQ(sensor_messages(run.err), (std::vector<std::string>{"libVexoDuino: SHT2x at 0x40: no answer",
                                                                "libVexoDuino: SHT2x at 0x40: readings are back"}));

  ProgramRun broken = run_program("climate", {{}, {"VEXO_SHT2X=crc", "VEXO_RUN_PASSES=3"}});
  EXPECT_EQ(lines_of(broken.out), (std::vector<std::string>{nan, nan, nan}));
  EXPECT_EQ(sensor_messages(broken.err), std::vector<std::string>{"libVexoDuino: SHT2x at 0x40: checksum mismatch"});
}

TEST(Climate, AMalformedReadingListIsAConfigurationError) {
  ProgramRun run = run_program("climate", {{}, {"VEXO_SHT2X=45,20;45;nack"}});
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.out, "");
  EXPECT_NE(run.err.find("VEXO_SHT2X=\"45,20;45;nack\" cannot be used: \"45\" is not a reading; expected "),
            std::string::npos)
      << run.err;
}

TEST(Climate, CallForCallInBoardTime) {
  std::string dir = temp_dir();
  ProgramRun run = run_program("climate", {{}, {"VEXO_TRACE=" + dir + "/trace", "VEXO_RUN_PASSES=3"}});
  EXPECT_EQ(run.status, 0);
  std::vector<TraceLine> trace = read_trace(dir + "/trace");
  std::vector<std::string> out = lines_of(run.out);
  ASSERT_EQ(trace.size(), 3 + 3 * 4 + 1u);
  ASSERT_EQ(out.size(), 3u);

  EXPECT_EQ(trace[0].text, "setup");
  EXPECT_EQ(trace[1].text, "sayHello");
  EXPECT_EQ(trace[2].text, "TwoWire::begin");
  for (int pass = 0; pass < 3; ++pass) {
    SCOPED_TRACE(pass);
    const TraceLine *p = &trace[3 + 4 * pass];
    EXPECT_EQ(p[0].name, "loop");
    EXPECT_EQ(p[1].name, "Vexo_SHT2x::GetHumidity");
    EXPECT_EQ(p[2].name, "Vexo_SHT2x::GetTemperature");
    EXPECT_EQ(p[3].text, "delay 1000");
    // What was printed is the value returned, to two decimals.
    ASSERT_EQ(p[1].args.size(), 2u);
    ASSERT_EQ(p[2].args.size(), 2u);
    char rh[32], t[32];
    snprintf(rh, sizeof rh, "%.2f", (double)strtof(p[1].args[1].c_str(), nullptr));
    snprintf(t, sizeof t, "%.2f", (double)strtof(p[2].args[1].c_str(), nullptr));
    EXPECT_EQ(out[pass], line(rh, t));

    // The first reading at once after setup, each next one 1000 ms after
    // the last line, plus the two conversions (typical 22 + 66 ms, at
    // most 29 + 85 ms) and the bus.
    uint64_t previous = pass == 0 ? trace[2].us : trace[4 * pass + 2].us + 1000000;
    EXPECT_EQ(p[1].us, previous);
    uint64_t measuring = p[3].us - p[1].us;
    EXPECT_GE(measuring, 88000u);
    EXPECT_LE(measuring, 125000u);
  }
  EXPECT_EQ(trace.back().text, "exit 0");
}

TEST(Climate, UnscriptedReadingsArePlausibleAndTheSameEveryRun) {
  RunOptions options = {{}, {"VEXO_RUN_PASSES=20"}};
  ProgramRun first = run_program("climate", options), second = run_program("climate", options);
  EXPECT_EQ(first.out, second.out);
  std::vector<std::string> out = lines_of(first.out);
  ASSERT_EQ(out.size(), 20u);
  for (const std::string &l : out) {
    std::smatch m;
    ASSERT_TRUE(std::regex_match(l, m, line_format)) << l;
    double rh = atof(m[1].str().c_str()), t = atof(m[2].str().c_str());
    EXPECT_TRUE(rh > 20 && rh < 80) << l;
    EXPECT_TRUE(t > 10 && t < 35) << l;
  }
  EXPECT_EQ(sensor_messages(first.err), std::vector<std::string>{});
}

// On the real clock, stdout to a file, killed after a few lines: every line
// that was read reached the file whole, and nothing else did.
TEST(Climate, KilledWithSigtermLeavesExactlyWholeLines) {
  std::string dir = temp_dir();
  RunOptions options = {{}, {"VEXO_CLOCK=real", "VEXO_TRACE=" + dir + "/trace"}};
  options.stdout_file = dir + "/out";
  options.kill_after_ms = 2600;
  options.kill_timer_file = dir + "/trace";
  ProgramRun run = run_program("climate", options);
  EXPECT_EQ(run.signal, SIGTERM);

  std::string text = read_file(dir + "/out");
  ASSERT_FALSE(text.empty());
  EXPECT_EQ(text.back(), '\n');
  std::vector<std::string> out = lines_of(text);
  EXPECT_GE(out.size(), 2u);
  for (const std::string &l : out) EXPECT_TRUE(std::regex_match(l, line_format)) << l;

  // Every temperature read was printed, unless the signal came in the
  // instant between that reading and its print.
  std::vector<TraceLine> trace = read_trace(dir + "/trace");
  size_t temperatures = 0;
  for (const TraceLine &t : trace) temperatures += t.name == "Vexo_SHT2x::GetTemperature";
  bool killed_before_print = !trace.empty() && trace.back().name == "Vexo_SHT2x::GetTemperature";
  EXPECT_EQ(out.size(), temperatures - (killed_before_print ? 1 : 0));
}
