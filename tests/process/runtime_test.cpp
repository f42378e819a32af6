// The runner as a user meets it: run order, arguments, run limits, board
// time, configuration errors and the end of a run.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <fstream>

#include "process.h"

namespace {

std::string lines(const std::vector<TraceLine> &trace, size_t from, size_t count) {
  std::string out;
  for (size_t i = from; i < from + count && i < trace.size(); ++i)
    out += std::to_string(trace[i].us) + " " + trace[i].text + "\n";
  return out;
}

}  // namespace

TEST(Runner, CallsSetupOnceThenLoopAgainAndAgain) {
  std::string dir = temp_dir();
  ProgramRun run = run_program("pulse", {{}, {"VEXO_TRACE=" + dir + "/trace", "VEXO_RUN_PASSES=3"}});
  EXPECT_EQ(run.status, 0);
  std::vector<TraceLine> trace = read_trace(dir + "/trace");
  ASSERT_FALSE(trace.empty());
  EXPECT_EQ(lines(trace, 0, 3),
            "0 setup\n"
            "0 pinMode 13 1\n"
            "0 loop\n");
  size_t setups = 0, loops = 0;
  for (const TraceLine &t : trace) {
    setups += t.name == "setup";
    loops += t.name == "loop";
  }
  EXPECT_EQ(setups, 1u);
  EXPECT_EQ(loops, 3u);
  EXPECT_EQ(trace.back().text, "exit 0");
  EXPECT_EQ(trace.back().us, 3000000u);
}

TEST(Runner, HandsOverTheArgumentsAndServesTheExtras) {
  ProgramRun run = run_program("probe", {{"one", "", "two words", "%s"}, {"VEXO_RUN_PASSES=0"}});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out,
            "argc=5\n"
            "argv[0]=" + program_path("probe") + "\n"
            "argv[1]=one\n"
            "argv[2]=\n"
            "argv[3]=two words\n"
            "argv[4]=%s\n"
            "read5=0\n"
            "read6=0\n"
            "read6=1\n"
            // Each reading takes 1 us of board time: three digitalRead
            // calls, the wait, then micros.
            "micros=254 millis=0\n");
}

// Misused pins, header pin numbers given as GPIOs, and the I2C lines driven
// while the bus is in use.
TEST(Runner, MisusedPinsAreSaidOnceEachAndChangeNothing) {
  ProgramRun run = run_program("probe", {{}, {"VEXO_RUN_PASSES=0"}});
  EXPECT_EQ(run.status, 0);
  std::vector<std::string> err = lines_of(run.err);
  std::vector<std::string> expected = {
      "libVexoDuino: pinMode(99): the board has no GPIO 99 (pins are GPIO 0 to 27); ignored",
      "libVexoDuino: pinMode(-1): the board has no GPIO -1 (pins are GPIO 0 to 27); ignored",
      "libVexoDuino: pinMode(33): the board has no GPIO 33 (pins are GPIO 0 to 27; header pin 33 is GPIO 13, "
      "bPinTowPin[33]); ignored",
      "libVexoDuino: pinMode(34): the board has no GPIO 34 (pins are GPIO 0 to 27; header pin 34 is power or "
      "ground); ignored",
      "libVexoDuino: digitalWrite(99): the board has no GPIO 99 (pins are GPIO 0 to 27); ignored",
      "libVexoDuino: digitalWrite(5, 1): GPIO 5 is not an output (call pinMode(5, 1) first); ignored",
      "libVexoDuino: pinMode(5, 7): mode 7 is none of INPUT (0), OUTPUT (1), INPUT_PULLUP (2) and "
      "INPUT_PULLDOWN (3); ignored",
      "libVexoDuino: pinMode(3, 1): GPIO 3 is SCL of the I2C bus (header pin 5) that the panel and the sensor use; "
      "driven as an output it breaks their transfers (use another pin)",
      "libVexoDuino: pinMode(2, 1): GPIO 2 is SDA of the I2C bus (header pin 3) that the panel and the sensor use; "
      "driven as an output it breaks their transfers (use another pin)",
  };
  EXPECT_EQ(err, expected);
}

TEST(Runner, RunLimitInMillisecondsEndsInsideADelayAtThatTime) {
  std::string dir = temp_dir();
  ProgramRun run = run_program("pulse", {{}, {"VEXO_TRACE=" + dir + "/trace", "VEXO_VCD=" + dir + "/vcd", "VEXO_RUN_MS=1250"}});
  EXPECT_EQ(run.status, 0);
  std::vector<TraceLine> trace = read_trace(dir + "/trace");
  EXPECT_EQ(lines(trace, trace.size() - 3, 3),
            "1000000 digitalWrite 13 1\n"
            "1000000 delay 500\n"
            "1250000 exit 0\n");
  std::string vcd = read_file(dir + "/vcd");
  EXPECT_EQ(vcd.substr(vcd.size() - 9), "#1250000\n");
}

TEST(Runner, VirtualTimeIsExactOverALongRun) {
  std::string dir = temp_dir();
  // 10,000 passes of 600 ms: 6,000 s of board time.
  ProgramRun run = run_program("chaser", {{}, {"VEXO_VCD=" + dir + "/vcd", "VEXO_RUN_PASSES=10000"}});
  EXPECT_EQ(run.status, 0);
  std::string vcd = read_file(dir + "/vcd");
  EXPECT_EQ(vcd.substr(vcd.rfind('#'), 12), "#6000000000\n");
}

TEST(Runner, ArgumentsChangeNothingForTheLedDemos) {
  for (const char *program : {"chaser", "pulse"}) {
    std::string dir = temp_dir();
    run_program(program, {{}, {"VEXO_TRACE=" + dir + "/plain", "VEXO_RUN_PASSES=2"}});
    run_program(program, {{"-x", "7", "--help"}, {"VEXO_TRACE=" + dir + "/args", "VEXO_RUN_PASSES=2"}});
    EXPECT_EQ(read_file(dir + "/plain"), read_file(dir + "/args")) << program;
  }
}

TEST(Runner, TheLedDemosCallNoGreetingAndWriteNothingAnywhere) {
  for (const char *program : {"chaser", "pulse"}) {
    ProgramRun run = run_program(program, {{}, {"VEXO_RUN_PASSES=1"}});
    EXPECT_EQ(run.status, 0) << program;
    EXPECT_EQ(run.out, "") << program;
    EXPECT_EQ(run.err, "") << program;
  }
}

// The greeting goes to stderr, one line, and nothing of the library to stdout.
TEST(Runner, GreetsOnStderrAndWritesNothingToStdout) {
  ProgramRun run = run_program("ticker", {{}, {"VEXO_RUN_PASSES=1"}});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, "");
  std::vector<std::string> err = lines_of(run.err);
  ASSERT_EQ(err.size(), 1u) << run.err;
  EXPECT_EQ(err[0].rfind("libVexoDuino: hello from version ", 0), 0u) << err[0];
  EXPECT_NE(err[0].find(" on the simulated board, virtual clock"), std::string::npos) << err[0];
}

// Run limits are decimal: 010 is ten passes, not eight.
TEST(Runner, ARunLimitWithALeadingZeroIsDecimal) {
  std::string dir = temp_dir();
  ProgramRun run = run_program("pulse", {{}, {"VEXO_TRACE=" + dir + "/trace", "VEXO_RUN_PASSES=010"}});
  EXPECT_EQ(run.status, 0);
  std::vector<TraceLine> trace = read_trace(dir + "/trace");
  EXPECT_EQ(trace.back().us, 10000000u);
  run = run_program("pulse", {{}, {"VEXO_TRACE=" + dir + "/trace", "VEXO_RUN_MS=0016"}});
  EXPECT_EQ(read_trace(dir + "/trace").back().text, "exit 0");
  EXPECT_EQ(read_trace(dir + "/trace").back().us, 16000u);
  run = run_program("pulse", {{}, {"VEXO_RUN_MS=0x10"}});
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.err, "libVexoDuino: VEXO_RUN_MS=\"0x10\" cannot be used: expected a whole number of milliseconds\n");
}

TEST(Runner, UnusableSettingsEndTheRunBeforeSetup) {
  std::string dir = temp_dir();
  struct Case {
    std::string setting, message;
  } cases[] = {
      {"VEXO_CLOCK=fast", "libVexoDuino: VEXO_CLOCK=\"fast\" cannot be used: expected real or virtual\n"},
      {"VEXO_RUN_PASSES=many", "libVexoDuino: VEXO_RUN_PASSES=\"many\" cannot be used: expected a whole number of passes\n"},
      {"VEXO_VCD=" + dir + "/no/such/dir/x.vcd",
       "libVexoDuino: VEXO_VCD=\"" + dir + "/no/such/dir/x.vcd\": the file cannot be written: no such folder\n"},
      {"VEXO_I2C_LOG=" + dir,
       "libVexoDuino: VEXO_I2C_LOG=\"" + dir + "\": the file cannot be written: it is a directory\n"},
  };
  std::ofstream(dir + "/trace") << "an earlier run\n";
  for (const Case &c : cases) {
    // The case's setting last: an emulator may keep only the last of two
    // entries with one name, as qemu-arm does.
    ProgramRun run = run_program("pulse", {{}, {"VEXO_TRACE=" + dir + "/trace", "VEXO_RUN_PASSES=1", c.setting}});
    EXPECT_EQ(run.status, 2) << c.setting;
    EXPECT_EQ(run.err, c.message);
  }
  // Nothing was opened before every setting had been checked: the trace
  // of an earlier run is as it was.
  EXPECT_EQ(read_file(dir + "/trace"), "an earlier run\n");
}

TEST(Runner, AnUnwritableTraceIsAConfigurationError) {
  std::string dir = temp_dir();
  ProgramRun run = run_program("pulse", {{}, {"VEXO_TRACE=" + dir, "VEXO_RUN_PASSES=1"}});
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.err, "libVexoDuino: VEXO_TRACE=\"" + dir + "\": the file cannot be written: it is a directory\n");
}

TEST(Runner, UnknownSettingsWarnAndTheRunGoesOn) {
  ProgramRun run = run_program("pulse", {{}, {"VEXO_RUN_PASES=3", "VEXO_RUN_PASSES=1"}});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "libVexoDuino: warning: unknown setting VEXO_RUN_PASES ignored (did you mean VEXO_RUN_PASSES?)\n");
}

// One line for the chip, not one for each of chaser's six pins.
TEST(Runner, TheLinuxBoardWithoutItsChipSaysWhatToDoAndGoesOn) {
  for (const char *program : {"pulse", "chaser"}) {
    ProgramRun run = run_program(program, {{}, {"VEXO_BOARD=linux", "VEXO_GPIOCHIP=/nonexistent/gpiochip", "VEXO_RUN_PASSES=2"}});
    EXPECT_EQ(run.status, 0) << program;
    EXPECT_EQ(run.err,
              "libVexoDuino: no GPIO chip /nonexistent/gpiochip (VEXO_GPIOCHIP); "
              "ls /dev/gpiochip* shows the chips there are\n")
        << program;
  }
}

// The pictures and traces come from the simulated board's models: on the
// Linux board each setting for them is one line, and no file is made.
TEST(Runner, TheLinuxBoardSaysThePicturesAndTracesAreIgnored) {
  std::string dir = temp_dir();
  ProgramRun run = run_program("pulse", {{}, {"VEXO_BOARD=linux", "VEXO_GPIOCHIP=/nonexistent/gpiochip",
                                              "VEXO_RUN_PASSES=1", "VEXO_VCD=" + dir + "/pins.vcd",
                                              "VEXO_PNG=" + dir + "/panel.png", "VEXO_GIF=" + dir + "/panel.gif"}});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err,
            "libVexoDuino: the pin trace is of the simulated board only: VEXO_VCD is ignored\n"
            "libVexoDuino: the panel picture is of the simulated board only: VEXO_PNG is ignored\n"
            "libVexoDuino: the panel animation is of the simulated board only: VEXO_GIF is ignored\n"
            "libVexoDuino: no GPIO chip /nonexistent/gpiochip (VEXO_GPIOCHIP); "
            "ls /dev/gpiochip* shows the chips there are\n");
  for (const char *name : {"/pins.vcd", "/panel.png", "/panel.gif"})
    EXPECT_NE(access((dir + name).c_str(), F_OK), 0) << name;
}

TEST(Runner, SigtermFinishesEveryFileAndEndsAsTheSignalWould) {
  std::string dir = temp_dir();
  ProgramRun run = run_program("chaser", {{}, {"VEXO_CLOCK=real", "VEXO_TRACE=" + dir + "/trace", "VEXO_VCD=" + dir + "/vcd"},
                                   false, "", 350, SIGTERM, dir + "/trace"});
  EXPECT_EQ(run.signal, SIGTERM);
  std::string trace = read_file(dir + "/trace");
  ASSERT_FALSE(trace.empty());
  EXPECT_EQ(trace.back(), '\n');
  EXPECT_NO_THROW(read_trace(dir + "/trace"));
  auto changes = vcd_as_sigrok_reads_it(dir + "/vcd");
  // All six pins were declared in setup, and the first LED lit at once.
  EXPECT_EQ(changes.size(), 6u);
  EXPECT_EQ(changes["gpio4"].at(1).value, '1');
}
