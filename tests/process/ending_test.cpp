// How a run ends: whatever the sketch is doing when a signal comes, every
// output file is finished and the process ends by that signal, in bounded
// time.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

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

// A FIFO with no reader, or with one that never reads: after the signal
// the finish waits 2 s for it, gives it up with one line, finishes the
// other files and ends the run by the signal. A second signal during that
// wait ends it at once.
TEST(Ending, AFifoThatTakesNothingIsGivenUpAndTheRunEndsByItsSignal) {
  struct Case {
    const char *name, *program, *setting;
    bool reader;
    int second;  // signal, 300 ms after the first
    const char *why;
  } cases[] = {
      {"no reader", "ticker", "VEXO_PNG", false, 0, "nothing took it for 2 s as the run ended"},
      {"a reader that never reads", "climate", "VEXO_I2C_LOG", true, 0, "nothing took it for 2 s as the run ended"},
      {"no reader, then a second signal", "ticker", "VEXO_PNG", false, SIGTERM, "a second signal ended the wait for it"},
  };
  const size_t count = sizeof cases / sizeof cases[0];
  std::vector<std::string> dirs;
  std::vector<int> readers;
  std::vector<ProgramRun> runs(count);
  std::vector<std::thread> threads;
  for (size_t i = 0; i < count; ++i) {
    const Case &c = cases[i];
    dirs.push_back(temp_dir());
    std::string fifo = dirs[i] + "/fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    readers.push_back(c.reader ? open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC) : -1);
    std::string clock = std::string(c.program) == "climate" ? "virtual" : "real";
    RunOptions options = {{}, {"VEXO_CLOCK=" + clock, "VEXO_RUN_MS=100000000", "VEXO_TRACE=" + dirs[i] + "/trace",
                               "VEXO_VCD=" + dirs[i] + "/pins.vcd", std::string(c.setting) + "=" + fifo}};
    options.kill_after_ms = 300;
    options.kill_timer_file = dirs[i] + "/trace";
    options.kill_signal = SIGINT;
    options.then_signal = c.second;
    options.then_after_ms = 300;
    options.give_up_after_ms = hang_ms;
    threads.emplace_back([&runs, i, &c, options] { runs[i] = run_program(c.program, options); });
  }
  for (std::thread &t : threads) t.join();
  for (size_t i = 0; i < count; ++i) {
    const Case &c = cases[i];
    SCOPED_TRACE(c.name);
    if (readers[i] >= 0) close(readers[i]);
    ASSERT_FALSE(runs[i].hung);
    EXPECT_EQ(runs[i].signal, SIGINT) << runs[i].err;
    std::vector<std::string> err = lines_of(runs[i].err);
    ASSERT_FALSE(err.empty());
    EXPECT_EQ(err.back(), "libVexoDuino: " + std::string(c.setting) + "=\"" + dirs[i] +
                              "/fifo\": writing the file failed: " + c.why + "; the rest of it is lost");
    EXPECT_EQ(err.size(), 2u) << "the greeting, and one line for the file: " << runs[i].err;
    expect_closed_trace(dirs[i], "signal SIGINT");
    EXPECT_NO_THROW(vcd_as_sigrok_reads_it(dirs[i] + "/pins.vcd"));
  }
}

// The signals whose default would end the process with nothing finished
// end a run as SIGTERM does, when the sketch has not taken them.
TEST(Ending, EveryOtherSignalThatWouldEndTheProcessFinishesTheFilesFirst) {
  const int signals[] = {SIGALRM, SIGUSR1, SIGUSR2, SIGVTALRM, SIGPROF, SIGXCPU};
  const char *names[] = {"SIGALRM", "SIGUSR1", "SIGUSR2", "SIGVTALRM", "SIGPROF", "SIGXCPU"};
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
    options.give_up_after_ms = hang_ms;
    threads.emplace_back([&runs, i, options] { runs[i] = run_program("chaser", options); });
  }
  for (std::thread &t : threads) t.join();
  for (size_t i = 0; i < count; ++i) {
    SCOPED_TRACE(names[i]);
    EXPECT_EQ(runs[i].signal, signals[i]) << runs[i].err;
    expect_closed_trace(dirs[i], std::string("signal ") + names[i]);
    std::map<std::string, std::vector<Change>> pins;
    ASSERT_NO_THROW(pins = vcd_as_sigrok_reads_it(dirs[i] + "/pins.vcd"));
    EXPECT_EQ(pins.size(), 6u);
  }
}

// Past the file size limit (ulimit -f) a file fails as on a full disk: one
// line for each file that reached it, the run goes on to its limit, and
// exits with 1; nothing is left beside the files.
TEST(Ending, TheFileSizeLimitFailsTheFilesThatReachItAndTheRunGoesOn) {
  std::string dir = temp_dir();
  int status = -1;
  std::string err = shell_output("bash -c 'ulimit -f 8; VEXO_BOARD=sim VEXO_VIEW=none VEXO_CLOCK=virtual VEXO_RUN_MS=60000 "
                                 "VEXO_TRACE=" + dir + "/trace VEXO_VCD=" + dir + "/pins.vcd VEXO_PNG=" + dir + "/p.png " +
                                     program_command("ticker") + " 2>&1 >/dev/null'",
                                 &status);
  EXPECT_EQ(status, 1) << err;
  EXPECT_EQ(lines_of(err).back(), "libVexoDuino: VEXO_TRACE=\"" + dir +
                                      "/trace\": writing the file failed: File too large; the rest of it is lost");
  EXPECT_EQ(lines_of(err).size(), 2u) << "the greeting and the trace's line: " << err;
  EXPECT_EQ(shell_output("ls " + dir), "p.png\npins.vcd\ntrace\n");
}

// Out of memory in a library call: one line, the files finished, exit
// status 1, and nothing more of the sketch.
TEST(Ending, RunningOutOfMemoryInTheLibraryEndsTheRunWithItsFilesFinished) {
  std::string dir = temp_dir();
  RunOptions options = {{"oom"}, {"VEXO_TRACE=" + dir + "/trace", "VEXO_VCD=" + dir + "/pins.vcd"}};
  options.give_up_after_ms = hang_ms;
  ProgramRun run = run_program("busy", options);
  EXPECT_EQ(run.status, 1) << run.err;
  EXPECT_EQ(run.out, "busy oom\n");
  EXPECT_EQ(lines_of(run.err).back(), "libVexoDuino: out of memory: the run ends");
  expect_closed_trace(dir, "exit 1");
  EXPECT_NO_THROW(vcd_as_sigrok_reads_it(dir + "/pins.vcd"));
}

}  // namespace
