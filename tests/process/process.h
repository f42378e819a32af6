// Runs one of the built programs as a user would, and collects what it did.
#ifndef VEXO_TESTS_PROCESS_H
#define VEXO_TESTS_PROCESS_H

#include <sys/types.h>

#include <stdint.h>

#include <atomic>
#include <map>
#include <string>
#include <thread>
#include <vector>

struct ProgramRun {
  int status = -1;  // exit status, or -1 when ended by a signal
  int signal = 0;   // the signal that ended it, or 0
  bool hung = false;  // still running after RunOptions::give_up_after_ms, and killed
  // With RunOptions::kill_after_ms: how long after its timer began the
  // signal was sent, as measured (a loaded machine oversleeps).
  unsigned long long signalled_after_us = 0;
  std::string out, err;
};

struct RunOptions {
  std::vector<std::string> args;  // after the program name
  std::vector<std::string> env;   // "NAME=value", added to a clean VEXO_-free environment
  bool close_stdout = false;
  std::string stdout_file;  // when set, stdout goes to this file instead
  int kill_after_ms = 0;    // when set, kill_signal is sent after this much wall time,
  int kill_signal = 15;     // SIGTERM
  std::string kill_timer_file;  // counted from when this file appears (the run's trace, say),
                                // so a slow start (emulation, a loaded machine) is not counted
  int then_signal = 0;          // when set, sent 1 ms after kill_signal
  int then_after_ms = 1;
  int give_up_after_ms = 0;     // when set, SIGKILL this long after the start, and ProgramRun::hung;
                                // unset, a run still going after 5 minutes is killed all the same
                                // (no test runs that long), and says so on stderr
};

// program: "chaser", ... (a built program of this tree). The simulated board
// and the virtual clock are the defaults here, with the view off.
// Sends signal_number to the program's main thread, as the kernel would
// send one meant for the whole process. qemu-user cannot be sent one for
// the whole process: it may keep it pending in a library thread that blocks
// it, where it is never taken.
void signal_program(pid_t pid, int signal_number);

ProgramRun run_program(const std::string &program, const RunOptions &options = {});

// Reads a FIFO while a run writes it, from a thread of its own: all that
// its writers write until the run is over, or only the first max_bytes,
// then closes its end. Its end is opened at once without waiting for a
// writer, so a run that never opens the FIFO (or fails before it does)
// leaves no test waiting.
class FifoReader {
public:
  explicit FifoReader(const std::string &path, size_t max_bytes = SIZE_MAX);
  ~FifoReader();
  FifoReader(const FifoReader &) = delete;
  FifoReader &operator=(const FifoReader &) = delete;
  std::string take();  // once the run has ended

private:
  int fd_;
  size_t max_bytes_;
  std::string text_;
  std::atomic<bool> run_over_{false};
  std::thread thread_;
};

// A fresh, empty directory for one test's files, removed with all it holds
// when the test program ends.
std::string temp_dir();
std::string read_file(const std::string &path);

// Lines of a text, without their line feeds.
std::vector<std::string> lines_of(const std::string &text);

// The output of a command run through the shell, and its exit status
// (124 when it was still running after 5 minutes, and was ended).
std::string shell_output(const std::string &command, int *status = nullptr);

// Splits a line on single blanks.
std::vector<std::string> words_of(const std::string &line);

// One line of a call trace: "<board time us> <name> <args...>".
struct TraceLine {
  unsigned long long us;
  std::string name;
  std::vector<std::string> args;  // a result stays as "=", "<value>"
  std::string text;               // the line without its time
};
std::vector<TraceLine> read_trace(const std::string &path);

// The changes of each signal in a VCD file as a real tool (sigrok-cli)
// reads it: signal name -> (time in us, value) in time order.
struct Change {
  unsigned long long us;
  char value;
  bool operator==(const Change &o) const { return us == o.us && value == o.value; }
};
std::map<std::string, std::vector<Change>> vcd_as_sigrok_reads_it(const std::string &path);

// A shell command that runs command as an unprivileged user (nobody) when
// the tests run as root, else as it is.
std::string as_normal_user(const std::string &command);

// Path of a built program or tool of this tree.
std::string program_path(const std::string &program);

// A shell command that runs it: through the emulator, for a cross build.
std::string program_command(const std::string &program);

// stderr without the greeting of a display demo ("(no greeting) ..." when
// it does not start with one).
std::string after_greeting(const std::string &err);

// How many whole PNG pictures a byte stream holds, one after another; -1
// when it is not such a stream.
int pictures_in(const std::string &bytes);

#endif
