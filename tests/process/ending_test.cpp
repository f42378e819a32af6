// How a run ends: whatever the sketch is doing when a signal comes, every
// output file is finished and the process ends by that signal, in bounded
// time.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <random>
#include <thread>

#include "oled_oracle.h"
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

// A file opened at the start (the GIF here) at a FIFO that never gets a
// reader: the open waits for one as a shell's redirection would, and once
// the run is ending it is given up with the same reason as a write.
TEST(Ending, AFifoOpenedAtTheStartThatNeverGetsAReaderIsGivenUpWithItsReason) {
  struct Case {
    const char *name;
    int second;  // signal, 300 ms after the first
    const char *why;
  } cases[] = {
      {"no reader", 0, "nothing took it for 2 s as the run ended"},
      {"no reader, then a second signal", SIGTERM, "a second signal ended the wait for it"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::string dir = temp_dir();
    std::string fifo = dir + "/fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    RunOptions options = {{}, {"VEXO_CLOCK=real", "VEXO_TRACE=" + dir + "/trace", "VEXO_GIF=" + fifo}};
    options.kill_after_ms = 300;
    options.kill_timer_file = dir + "/trace";
    options.kill_signal = SIGINT;
    options.then_signal = c.second;
    options.then_after_ms = 300;
    options.give_up_after_ms = hang_ms;
    ProgramRun run = run_program("chaser", options);
    ASSERT_FALSE(run.hung);
    EXPECT_EQ(run.signal, SIGINT) << run.err;
    std::vector<std::string> err = lines_of(run.err);
    ASSERT_EQ(err.size(), 1u) << run.err;
    EXPECT_EQ(err[0], "libVexoDuino: VEXO_GIF=\"" + fifo + "\": the file cannot be written: " + c.why);
  }
}

// The run limit on the real clock, reached while the library waits for a
// FIFO's reader that never comes: the wait is given up 2 s later with one
// line, and the run ends by its limit with status 1.
TEST(Ending, TheRunLimitEndsARunHeldUpByAFifoWithoutAReader) {
  std::string dir = temp_dir(), fifo = dir + "/fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  RunOptions options = {{}, {"VEXO_CLOCK=real", "VEXO_RUN_MS=500", "VEXO_TRACE=" + dir + "/trace", "VEXO_PNG=" + fifo}};
  options.give_up_after_ms = hang_ms;
  ProgramRun run = run_program("ticker", options);
  ASSERT_FALSE(run.hung);
  EXPECT_EQ(run.status, 1) << run.err;
  EXPECT_EQ(lines_of(run.err).back(), "libVexoDuino: VEXO_PNG=\"" + fifo +
                                          "\": writing the file failed: nothing took it for 2 s as the run ended; "
                                          "the rest of it is lost");
  expect_closed_trace(dir, "exit 1");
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

// A FIFO's far end in the test: one that reads all it is given, one that
// holds it open and never reads, or none.
class FifoEnd {
public:
  enum Kind { reads, never_reads, none };
  FifoEnd(const std::string &path, Kind kind) {
    if (kind == reads) reader_ = std::make_unique<FifoReader>(path);
    if (kind == never_reads) fd_ = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  }
  // Once the program has ended: what it wrote.
  std::string close_end() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
    return reader_ ? reader_->take() : std::string();
  }
  ~FifoEnd() { close_end(); }

private:
  int fd_ = -1;
  std::unique_ptr<FifoReader> reader_;
};

// Ending signals at random moments, some followed by a second, against the
// demos and sketches busy with their own code, every output file set and
// some of them FIFOs whose far end reads, never reads or is not there: no
// run hangs, each ends by its first signal, and each file is whole (as its
// readers read it) or said on stderr to be given up.
TEST(Ending, SignalsAtRandomMomentsLeaveEveryFileWholeOrReported) {
  const int signals[] = {SIGHUP, SIGINT,  SIGQUIT, SIGPIPE,   SIGTERM, SIGALRM,
                         SIGUSR1, SIGUSR2, SIGPROF, SIGVTALRM, SIGXCPU};
  const char *names[] = {"SIGHUP", "SIGINT",  "SIGQUIT", "SIGPIPE",   "SIGTERM", "SIGALRM",
                         "SIGUSR1", "SIGUSR2", "SIGPROF", "SIGVTALRM", "SIGXCPU"};
  const std::vector<std::vector<std::string>> programs = {
      {"busy", "work"}, {"busy", "spin"}, {"ticker"}, {"chaser"}, {"climate"}};
  struct Output {
    const char *setting, *file;
  } outputs[] = {{"VEXO_TRACE", "trace"}, {"VEXO_VCD", "pins.vcd"}, {"VEXO_PNG", "p.png"},
                 {"VEXO_GIF", "p.gif"},   {"VEXO_I2C_LOG", "i2c"}};
  const unsigned seed = 20270102;
  std::mt19937 random(seed);
  SCOPED_TRACE("seed " + std::to_string(seed));

  const int runs_in_all = 16, at_once = 8;
  for (int batch = 0; batch < runs_in_all / at_once; ++batch) {
    struct Run {
      std::string dir, what;
      bool real_clock = true;
      int signal_index = 0, then_index = -1;
      std::vector<std::string> program;
      int fifo_output = -1;  // index into outputs, or -1
      FifoEnd::Kind fifo_kind = FifoEnd::none;
      std::unique_ptr<FifoEnd> end;
      ProgramRun result;
    };
    std::vector<Run> runs(at_once);
    std::vector<std::thread> threads;
    for (Run &run : runs) {
      run.dir = temp_dir();
      run.program = programs[random() % programs.size()];
      run.signal_index = (int)(random() % 11);
      // On the virtual clock the files grow fast, and a FIFO that is never
      // read fills up.
      run.real_clock = random() % 2;
      std::string clock = run.real_clock ? "real" : "virtual";
      std::vector<std::string> env = {"VEXO_CLOCK=" + clock};
      if (random() % 3 != 0) {
        run.fifo_output = (int)(random() % 5);
        run.fifo_kind = (FifoEnd::Kind)(random() % 3);
      }
      for (int o = 0; o < 5; ++o) {
        std::string path = run.dir + "/" + outputs[o].file;
        if (o == run.fifo_output) {
          mkfifo(path.c_str(), 0600);
          run.end = std::make_unique<FifoEnd>(path, run.fifo_kind);
        }
        env.push_back(std::string(outputs[o].setting) + "=" + path);
      }
      RunOptions options = {{run.program.begin() + 1, run.program.end()}, env};
      options.kill_after_ms = 1 + (int)(random() % 600);
      options.kill_timer_file = run.dir + "/trace";
      options.kill_signal = signals[run.signal_index];
      if (random() % 3 == 0) {
        run.then_index = (int)(random() % 11);
        options.then_signal = signals[run.then_index];
        options.then_after_ms = 1 + (int)(random() % 300);
      }
      options.give_up_after_ms = hang_ms;
      run.what = run.program[0] + (run.program.size() > 1 ? " " + run.program[1] : "") + " on the " + clock +
                 " clock, " +
                 names[run.signal_index] + " after " + std::to_string(options.kill_after_ms) + " ms" +
                 (options.then_signal ? std::string(" and ") + names[run.then_index] + " " +
                                            std::to_string(options.then_after_ms) + " ms later"
                                      : "") +
                 (run.fifo_output >= 0 ? std::string(", ") + outputs[run.fifo_output].setting + " a FIFO that " +
                                             (run.fifo_kind == FifoEnd::reads         ? "is read"
                                              : run.fifo_kind == FifoEnd::never_reads ? "is never read"
                                                                                      : "has no reader")
                                       : "");
      threads.emplace_back([&run, options] { run.result = run_program(run.program[0], options); });
    }
    for (std::thread &t : threads) t.join();

    for (Run &run : runs) {
      SCOPED_TRACE(run.what);
      std::string fifo_text = run.end ? run.end->close_end() : "";
      ASSERT_FALSE(run.result.hung);
      // The first signal ends the run; but two that a loaded machine had
      // pending together are taken lowest number first, and the process
      // cannot tell which came first: then a lower second one may.
      int ended_by = run.signal_index;
      if (run.then_index >= 0 && signals[run.then_index] < signals[run.signal_index] &&
          run.result.signal == signals[run.then_index])
        ended_by = run.then_index;
      EXPECT_EQ(run.result.signal, signals[ended_by]) << run.result.err;
      auto reported = [&](int o) {
        return run.result.err.find(std::string(outputs[o].setting) + "=\"" + run.dir) != std::string::npos;
      };
      // The greeting, a line for the FIFO given up, and under emulation
      // qemu's own word on a signal that dumps core.
      for (const std::string &line : lines_of(run.result.err))
        EXPECT_TRUE(line.find("hello from") != std::string::npos || line.rfind("qemu: uncaught target signal", 0) == 0 ||
                    (run.fifo_output >= 0 && line.find(outputs[run.fifo_output].setting) != std::string::npos))
            << line;
      std::string closing = std::string("signal ") + names[ended_by];
      for (int o = 0; o < 5; ++o) {
        std::string path = run.dir + "/" + outputs[o].file;
        SCOPED_TRACE(outputs[o].setting);
        if (reported(o)) continue;
        if (o == run.fifo_output) {
          // Read whole by the far end: the trace's is closed as a file's is.
          if (o == 0 && run.fifo_kind == FifoEnd::reads) {
            ASSERT_FALSE(fifo_text.empty());
            EXPECT_EQ(lines_of(fifo_text).back().substr(lines_of(fifo_text).back().find(' ') + 1), closing);
          }
          continue;
        }
        struct stat st;
        if (stat(path.c_str(), &st) != 0) continue;  // never made (chaser draws nothing)
        if (o != 4) {
          ASSERT_GT(st.st_size, 0) << "made, but nothing written";
        }
        std::vector<int> delays;
        switch (o) {
          case 0: expect_closed_trace(run.dir, closing); break;
          // The real tools read the files of the real clock; those of the
          // virtual one are too long for them to read in a test's time.
          case 1:
            if (run.real_clock) EXPECT_NO_THROW(vcd_as_sigrok_reads_it(path));
            else EXPECT_EQ(read_file(path).back(), '\n');
            break;
          case 2: EXPECT_NO_THROW(oracle::Screen::from_png(path)); break;
          case 3:
            if (run.real_clock) EXPECT_NO_THROW(oracle::Screen::from_gif(path, 1, &delays));
            else EXPECT_EQ(read_file(path).back(), ';') << "a GIF ends with its trailer";
            break;
          default:
            for (const std::string &line : lines_of(read_file(path))) {
              std::vector<std::string> w = words_of(line);
              ASSERT_GE(w.size(), 4u) << line;
              EXPECT_TRUE(w[2] == "r" || w[2] == "w") << line;
            }
        }
      }
      // Nothing beside the files (a picture's scratch file).
      for (const std::string &name : lines_of(shell_output("ls " + run.dir)))
        EXPECT_TRUE(name == "trace" || name == "pins.vcd" || name == "p.png" || name == "p.gif" || name == "i2c")
            << name;
    }
  }
}

}  // namespace
