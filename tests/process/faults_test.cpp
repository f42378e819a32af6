// The programs when the world around them fails: a sensor that stops
// answering or garbles its answers, standard output closed or a pipe that
// breaks, a signal at any moment, an output file that cannot be written.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <fstream>
#include <thread>

#include "oled_oracle.h"
#include "process.h"

namespace {

bool exists(const std::string &path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

// A climate line's two readings; false when the line is not one.
bool readings_of(const std::string &line, std::string *rh, std::string *t) {
  const std::string h = "Humidity(%RH): ", sep = "     Temperature(C): ";
  size_t at = line.find(sep);
  if (line.rfind(h, 0) != 0 || at == std::string::npos) return false;
  *rh = line.substr(h.size(), at - h.size());
  *t = line.substr(at + sep.size());
  return true;
}

// The sensor's script runs through the program's passes, one entry a pass.
// A failed reading prints as nan, the next good one as the scripted value;
// stderr says when the failures begin and when they end, not every time.
TEST(SensorFaults, FailuresMidRunPrintNanAndTheReadingsComeBack) {
  struct Case {
    const char *script;
    std::string lines;  // per pass: A is the air 45.5 %, 21.25 C; X a failed reading
    std::vector<std::string> said;
  } cases[] = {
      {"45.5,21.25;nack;nack;45.5,21.25", "AXXA", {"no answer", "readings are back"}},
      {"45.5,21.25;crc;45.5,21.25", "AXA", {"checksum mismatch", "readings are back"}},
      {"nack;crc;nack;crc;45.5,21.25;45.5,21.25", "XXXXAA", {"no answer", "readings are back"}},
      {"45.5,21.25;nack", "AXXX", {"no answer"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.script);
    std::string dir = temp_dir();
    ProgramRun run = run_program("climate", {{}, {std::string("VEXO_SHT2X=") + c.script, "VEXO_TRACE=" + dir + "/trace",
                                                  "VEXO_RUN_PASSES=" + std::to_string(c.lines.size())}});
    EXPECT_EQ(run.status, 0);

    std::vector<std::string> out = lines_of(run.out);
    ASSERT_EQ(out.size(), c.lines.size()) << run.out;
    for (size_t i = 0; i < out.size(); ++i) {
      std::string rh, t;
      ASSERT_TRUE(readings_of(out[i], &rh, &t)) << out[i];
      if (c.lines[i] == 'X') {
        EXPECT_EQ(rh + " " + t, "nan nan") << "pass " << i + 1;
      } else {
        // Within the part's resolution (12 and 14 bits) and the two decimals.
        EXPECT_NEAR(std::stod(rh), 45.5, 0.02) << "pass " << i + 1;
        EXPECT_NEAR(std::stod(t), 21.25, 0.02) << "pass " << i + 1;
      }
    }

    std::vector<std::string> err = lines_of(run.err);
    ASSERT_EQ(err.size(), 1 + c.said.size()) << run.err;  // the greeting first
    for (size_t i = 0; i < c.said.size(); ++i) EXPECT_EQ(err[1 + i], "libVexoDuino: SHT2x at 0x40: " + c.said[i]);

    // A failing sensor costs a pass no more than a good one: the second
    // pass starts 1000 ms after the first plus the two readings.
    std::vector<uint64_t> loops;
    for (const TraceLine &line : read_trace(dir + "/trace"))
      if (line.name == "loop") loops.push_back(line.us);
    for (size_t i = 1; i < loops.size(); ++i) EXPECT_LE(loops[i] - loops[i - 1], 1200000u) << "pass " << i;
  }
}

// Writes to a closed stdout fail with EBADF; the program takes no notice,
// as any Unix program that does not check printf, and runs to its limit.
// Nothing it prints may land in a file the library opened instead.
TEST(OutputFaults, ClosedStdoutIsIgnoredAndReachesNoOtherFile) {
  std::string dir = temp_dir();
  RunOptions options = {{}, {"VEXO_TRACE=" + dir + "/trace", "VEXO_I2C_LOG=" + dir + "/i2c", "VEXO_RUN_PASSES=3"}};
  options.close_stdout = true;
  ProgramRun run = run_program("climate", options);
  EXPECT_EQ(run.signal, 0);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(lines_of(run.err).size(), 1u) << run.err;  // the greeting, no complaint

  std::string trace = read_file(dir + "/trace"), i2c = read_file(dir + "/i2c");
  EXPECT_EQ(trace.find("Humidity(%RH)"), std::string::npos) << trace;
  EXPECT_EQ(i2c.find("Humidity(%RH)"), std::string::npos) << i2c;
  std::vector<TraceLine> lines;
  ASSERT_NO_THROW(lines = read_trace(dir + "/trace")) << trace;
  size_t readings = 0;
  for (const TraceLine &line : lines) readings += line.name == "Vexo_SHT2x::GetTemperature";
  EXPECT_EQ(readings, 3u);
  EXPECT_EQ(lines.back().text, "exit 0");
}

// `climate | head -1`: once head has gone, the next line written ends
// climate by SIGPIPE, as it would any Unix program (on the real clock at the
// end of its second pass); the run limit is far away. The trace is finished
// first.
TEST(OutputFaults, ABrokenPipeEndsTheProgramBySigpipe) {
  for (const char *clock : {"real", "virtual"}) {
    SCOPED_TRACE(clock);
    std::string dir = temp_dir();
    // On the virtual clock climate writes far more than a pipe holds before
    // its limit, so it is still writing when head has gone.
    std::string limit_ms = std::string(clock) == "real" ? "100000" : "100000000";
    int status = 0;
    std::string out = shell_output(
        "bash -c 'VEXO_BOARD=sim VEXO_VIEW=none VEXO_CLOCK=" + std::string(clock) +
            " VEXO_RUN_MS=" + limit_ms + " VEXO_TRACE=" + dir + "/trace " + program_command("climate") +
            " 2>/dev/null | head -1; exit ${PIPESTATUS[0]}'",
        &status);
    EXPECT_EQ(status, 128 + SIGPIPE);
    ASSERT_EQ(lines_of(out).size(), 1u) << out;
    EXPECT_EQ(out.rfind("Humidity(%RH): ", 0), 0u) << out;

    std::string trace = read_file(dir + "/trace");
    ASSERT_FALSE(trace.empty()) << "the trace was lost";
    EXPECT_EQ(trace.back(), '\n');
    std::vector<TraceLine> lines = read_trace(dir + "/trace");
    // On the real clock head is gone long before the second line.
    EXPECT_LT(lines.back().us, std::string(clock) == "real" ? 2000000ull : 100000000000ull);
  }
}

// SIGINT or SIGTERM at any moment, in setup, in a delay, in the middle of a
// push or a reading: the program ends by that signal and every file it was
// writing is whole and readable by the tools that read such files. The
// runs are on the real clock, all at once.
TEST(SignalFaults, SigintAndSigtermAtAnyMomentLeaveEveryFileComplete) {
  struct Case {
    std::string program;
    int after_ms, signal;
  } cases[] = {
      {"chaser", 120, SIGINT},   {"chaser", 470, SIGTERM},   {"chaser", 730, SIGINT},   {"chaser", 1010, SIGTERM},
      {"ticker", 310, SIGTERM},  {"ticker", 1270, SIGINT},   {"ticker", 1390, SIGTERM}, {"ticker", 1555, SIGINT},
      {"climate", 150, SIGINT},  {"climate", 1090, SIGTERM}, {"climate", 1400, SIGINT},
  };
  const size_t count = sizeof cases / sizeof cases[0];
  std::vector<std::string> dirs;
  std::vector<ProgramRun> runs(count);
  std::vector<std::thread> threads;
  for (size_t i = 0; i < count; ++i) {
    std::string dir = temp_dir();
    dirs.push_back(dir);
    RunOptions options = {{}, {"VEXO_CLOCK=real", "VEXO_TRACE=" + dir + "/trace", "VEXO_VCD=" + dir + "/pins.vcd",
                               "VEXO_PNG=" + dir + "/panel.png", "VEXO_I2C_LOG=" + dir + "/i2c",
                               "VEXO_GIF=" + dir + "/panel.gif"}};
    options.kill_after_ms = cases[i].after_ms;
    options.kill_timer_file = dir + "/trace";  // opened just before setup
    options.kill_signal = cases[i].signal;
    threads.emplace_back([&runs, i, &cases, options] { runs[i] = run_program(cases[i].program, options); });
  }
  for (std::thread &t : threads) t.join();

  for (size_t i = 0; i < count; ++i) {
    const Case &c = cases[i];
    const std::string &dir = dirs[i];
    SCOPED_TRACE(c.program + " after " + std::to_string(c.after_ms) + " ms");
    EXPECT_EQ(runs[i].signal, c.signal) << runs[i].err;

    std::string trace = read_file(dir + "/trace");
    ASSERT_FALSE(trace.empty());
    EXPECT_EQ(trace.back(), '\n');
    std::vector<TraceLine> lines;
    ASSERT_NO_THROW(lines = read_trace(dir + "/trace"));
    EXPECT_EQ(lines.front().text, "setup");
    EXPECT_EQ(lines.back().text, c.signal == SIGINT ? "signal SIGINT" : "signal SIGTERM");
    // Nothing from after the signal, but for the moment it takes to arrive
    // and the finish. Its timer began when the trace appeared, before
    // setup's line, so at a board time no later than setup's: the start's
    // own time (long under emulation) and an oversleep of the timer are
    // counted out, not guessed.
    EXPECT_LE(lines.back().us, lines.front().us + runs[i].signalled_after_us + 50000);

    // ticker and climate drive no pin: their traces hold the one wire that
    // says so.
    std::map<std::string, std::vector<Change>> pins;
    ASSERT_NO_THROW(pins = vcd_as_sigrok_reads_it(dir + "/pins.vcd"));
    EXPECT_EQ(pins.size(), c.program == "chaser" ? 6u : 1u);

    std::string i2c = read_file(dir + "/i2c");
    EXPECT_TRUE(i2c.empty() || i2c.back() == '\n');
    for (const std::string &line : lines_of(i2c)) {
      std::vector<std::string> w = words_of(line);
      ASSERT_GE(w.size(), 4u) << line;
      EXPECT_TRUE(w[2] == "r" || w[2] == "w") << line;
    }

    if (c.program == "ticker") {
      oracle::Screen png;
      EXPECT_NO_THROW(png = oracle::Screen::from_png(dir + "/panel.png"));
      EXPECT_FALSE(exists(dir + "/panel.png.tmp"));
      // The animation is whole, and ends on the picture the PNG has.
      std::vector<int> delays;
      std::vector<oracle::Screen> frames;
      ASSERT_NO_THROW(frames = oracle::Screen::from_gif(dir + "/panel.gif", 1, &delays));
      ASSERT_FALSE(frames.empty());
      EXPECT_EQ(frames.back().str(), png.str());
    }
  }
}

// SIGHUP (a closed terminal, a dropped ssh session), SIGQUIT and SIGPIPE
// end a run as SIGINT and SIGTERM do: every file finished, the trace closed
// by a line naming the signal, and the process ended by it; so do the
// signals whose default would end the process with nothing finished.
TEST(SignalFaults, EveryEndingSignalFinishesTheFilesAndEndsTheRunByIt) {
  const int signals[] = {SIGHUP,  SIGINT,  SIGQUIT, SIGPIPE,   SIGTERM, SIGALRM,
                         SIGUSR1, SIGUSR2, SIGPROF, SIGVTALRM, SIGXCPU};
  const char *names[] = {"SIGHUP",  "SIGINT",  "SIGQUIT", "SIGPIPE",   "SIGTERM", "SIGALRM",
                         "SIGUSR1", "SIGUSR2", "SIGPROF", "SIGVTALRM", "SIGXCPU"};
  const size_t count = sizeof signals / sizeof signals[0];
  std::vector<std::string> dirs;
  std::vector<ProgramRun> runs(count);
  std::vector<std::thread> threads;
  for (size_t i = 0; i < count; ++i) {
    dirs.push_back(temp_dir());
    RunOptions options = {{}, {"VEXO_CLOCK=real", "VEXO_TRACE=" + dirs[i] + "/trace", "VEXO_VCD=" + dirs[i] + "/pins.vcd"}};
    options.kill_after_ms = 250;
    options.kill_timer_file = dirs[i] + "/trace";
    options.kill_signal = signals[i];
    threads.emplace_back([&runs, i, options] { runs[i] = run_program("chaser", options); });
  }
  for (std::thread &t : threads) t.join();
  for (size_t i = 0; i < count; ++i) {
    SCOPED_TRACE(names[i]);
    EXPECT_EQ(runs[i].signal, signals[i]) << runs[i].err;
    std::vector<TraceLine> lines;
    ASSERT_NO_THROW(lines = read_trace(dirs[i] + "/trace"));
    EXPECT_EQ(lines.back().text, std::string("signal ") + names[i]);
    std::map<std::string, std::vector<Change>> pins;
    ASSERT_NO_THROW(pins = vcd_as_sigrok_reads_it(dirs[i] + "/pins.vcd"));
    EXPECT_EQ(pins.size(), 6u);
  }
}

// Two signals at once (Ctrl-C to a process group and a wrapper forwarding
// SIGTERM): the second waits while the files are finished, and the process
// ends by the first. On the virtual clock chaser has a long pin trace to
// finish by then. Signals pending together are taken lowest number first,
// so each pair is in that order too: the first is first whatever the
// machine's load.
TEST(SignalFaults, ASecondSignalWaitsForTheFinishAndTheFirstEndsTheRun) {
  struct Case {
    int first, second;
    const char *name;
  } cases[] = {{SIGINT, SIGTERM, "SIGINT"}, {SIGHUP, SIGINT, "SIGHUP"}, {SIGQUIT, SIGTERM, "SIGQUIT"}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::string dir = temp_dir();
    RunOptions options = {{}, {"VEXO_TRACE=" + dir + "/trace", "VEXO_VCD=" + dir + "/pins.vcd", "VEXO_RUN_PASSES=300000"}};
    options.kill_after_ms = 200;
    options.kill_timer_file = dir + "/trace";
    options.kill_signal = c.first;
    options.then_signal = c.second;
    ProgramRun run = run_program("chaser", options);
    EXPECT_EQ(run.signal, c.first) << run.err;
    std::vector<TraceLine> lines;
    ASSERT_NO_THROW(lines = read_trace(dir + "/trace"));
    ASSERT_GT(lines.size(), 1000u);
    EXPECT_EQ(lines.back().text, std::string("signal ") + c.name);
    // The pin trace is whole: every change in it, up to the end of the run.
    std::string vcd = read_file(dir + "/pins.vcd");
    ASSERT_GT(vcd.size(), 100u);
    size_t last = vcd.rfind('#');
    ASSERT_NE(last, std::string::npos);
    EXPECT_EQ(vcd.back(), '\n');
    EXPECT_EQ(std::stoull(vcd.substr(last + 1)), lines.back().us) << "the pin trace does not reach the end";
  }
}

// A signal the program was started with ignored stays ignored (SIGHUP under
// nohup, SIGINT of a background job): the run goes on, and the next signal
// that is not ignored ends it.
TEST(SignalFaults, ASignalThatCameInIgnoredStaysIgnored) {
  std::string dir = temp_dir();
  int status = -1;
  std::string out = shell_output(
      "bash -c 'trap \"\" HUP INT QUIT; VEXO_BOARD=sim VEXO_VIEW=none VEXO_CLOCK=real VEXO_TRACE=" + dir +
          "/trace " + program_command("chaser") + " & pid=$!; until [ -e " + dir + "/trace ]; do sleep 0.05; done; "
          "sleep 0.2; kill -HUP $pid; kill -INT $pid; "
          "kill -QUIT $pid; sleep 0.3; kill -0 $pid && echo running; kill -TERM $pid; wait $pid; echo $?'",
      &status);
  EXPECT_EQ(out, "running\n" + std::to_string(128 + SIGTERM) + "\n");
  EXPECT_EQ(read_trace(dir + "/trace").back().text, "signal SIGTERM");
}

// Each output into a folder that does not exist: one line naming the
// setting and the path, exit status 2, and setup never runs (no greeting);
// the trace of an earlier run is not touched.
TEST(OutputFaults, AnOutputThatCannotBeWrittenEndsTheRunBeforeSetup) {
  for (const char *setting : {"VEXO_TRACE", "VEXO_VCD", "VEXO_PNG", "VEXO_I2C_LOG", "VEXO_GIF"}) {
    SCOPED_TRACE(setting);
    std::string dir = temp_dir(), bad = dir + "/missing/file";
    std::vector<std::string> env = {std::string(setting) + "=" + bad, "VEXO_RUN_PASSES=1"};
    if (std::string(setting) != "VEXO_TRACE") env.push_back("VEXO_TRACE=" + dir + "/trace");
    std::ofstream(dir + "/trace") << "an earlier run\n";
    ProgramRun run = run_program("ticker", {{}, env});
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err, "libVexoDuino: " + std::string(setting) + "=\"" + bad +
                           "\": the file cannot be written: no such folder\n");
    EXPECT_EQ(run.out, "");
    if (std::string(setting) != "VEXO_TRACE") {
      EXPECT_EQ(read_file(dir + "/trace"), "an earlier run\n");
    }
  }
}

}  // namespace
