#include "runtime/lifecycle.h"

#include <sched.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>

#include "runtime/output_file.h"
#include "runtime/run_observer.h"
#include "runtime/trace.h"

namespace vexo::lifecycle {
namespace {

// The signals that end a run with its files finished.
constexpr int ending_signals[] = {SIGHUP, SIGINT, SIGQUIT, SIGPIPE, SIGTERM};

constexpr int max_finishers = 16;
Finisher finishers[max_finishers];
int finisher_count = 0;

volatile sig_atomic_t first_signal = 0;  // the signal the run ends by, once one came
// Also read by another thread (end_run_from_another_thread); lock-free, so
// a signal handler may read them too.
std::atomic<int> library_depth{0};
std::atomic<int> finishing{0};
std::atomic<int> end_after_call{0};  // a run limit came in the middle of a call

// Another thread that reached a run limit: deciding whether the sketch's
// thread is in a call, then ending the run if it is not.
enum Elsewhere { nothing, deciding, ending };
std::atomic<int> elsewhere{nothing};

// The sketch's thread at the edge of a call, while another thread may be
// ending the run: it waits for the decision, and never goes on into the
// library once the run is being finished.
void keep_out_of_a_finish() {
  while (elsewhere.load() == deciding) sched_yield();
  while (elsewhere.load() == ending) pause();
}

// Finishes every file, then ends the call trace with how the run ended.
// Returns the status to exit with: status, or 1 for a run limit (status
// 0) when a file could not be written.
int finish_all(int status, bool by_limit) {
  if (finishing.exchange(1)) return status;
  for (int i = finisher_count - 1; i >= 0; --i) finishers[i]();
  if (by_limit && OutputFile::any_failed()) status = 1;
  if (first_signal) trace::ended_by_signal(first_signal);
  else trace::exit_status(status);
  trace::finish();
  if (by_limit && OutputFile::any_failed()) status = 1;
  return status;
}

[[noreturn]] void die_by_first_signal() {
  // Nothing interrupts the finish; signals that come meanwhile wait for it.
  sigset_t ending;
  sigemptyset(&ending);
  for (int s : ending_signals) sigaddset(&ending, s);
  sigprocmask(SIG_BLOCK, &ending, nullptr);
  finish_all(0, false);
  int signal_number = first_signal;
  signal(signal_number, SIG_DFL);
  sigset_t just_this;
  sigemptyset(&just_this);
  sigaddset(&just_this, signal_number);
  raise(signal_number);
  sigprocmask(SIG_UNBLOCK, &just_this, nullptr);
  _exit(128 + signal_number);
}

void on_process_exit(int status, void *) {
  finish_all(status, false);
  if (first_signal) die_by_first_signal();
}

void on_signal(int signal_number) {
  if (!first_signal) first_signal = signal_number;
  // A finish under way ends by the first signal when it is done; during a
  // library call the call ends first; a run limit another thread is acting
  // on either ends the run or leaves it to the call under way.
  if (finishing || library_depth > 0 || elsewhere != nothing) return;
  // Outside the library the sketch is running its own code, and nothing of
  // ours is half written: finish now rather than wait for the next call.
  die_by_first_signal();
}

}  // namespace

void at_finish(Finisher finisher) {
  if (finisher_count < max_finishers) finishers[finisher_count++] = finisher;
}

void install() {
  on_exit(on_process_exit, nullptr);
  struct sigaction action = {};
  action.sa_handler = on_signal;
  // One handler at a time: a second signal waits until the first is noted.
  sigemptyset(&action.sa_mask);
  for (int s : ending_signals) sigaddset(&action.sa_mask, s);
  // Each ends the run as it would any program, with the files finished
  // first. One that came in ignored (SIGINT of a background job, SIGHUP
  // under nohup) stays ignored.
  for (int signal_number : ending_signals) {
    struct sigaction inherited;
    sigaction(signal_number, nullptr, &inherited);
    if (inherited.sa_handler != SIG_IGN) sigaction(signal_number, &action, nullptr);
  }
}

void end_run() {
  int status = finish_all(0, true);
  if (first_signal) die_by_first_signal();
  exit(status);
}

void end_run_after_call() {
  if (library_depth == 0) end_run();
  end_after_call = 1;
}

// Either this thread sees the sketch's outside the library, and the sketch's
// thread, at its next call, sees the run ending; or it sees it in a call,
// and the sketch's thread, at the end of that call, waits for the decision
// and ends the run itself.
void end_run_from_another_thread() {
  elsewhere = deciding;
  if (library_depth.load() == 0 && !finishing) {
    elsewhere = ending;
    end_run();
  }
  end_after_call = 1;
  elsewhere = nothing;
}

bool signal_pending() { return first_signal != 0; }

void handle_pending_signal() {
  if (first_signal && !finishing) die_by_first_signal();
}

LibraryCall::LibraryCall() {
  if (library_depth.fetch_add(1) == 0 && elsewhere.load() != nothing) keep_out_of_a_finish();
}

LibraryCall::~LibraryCall() {
  // Still inside the library while the observers write out what the call
  // changed, so that a signal waits for them rather than finding a file
  // half written.
  if (library_depth == 1)
    if (RunObserver *o = run_observer()) o->call_returned();
  if (library_depth.fetch_sub(1) != 1) return;
  if (elsewhere.load() != nothing) keep_out_of_a_finish();
  handle_pending_signal();
  if (end_after_call) end_run();
}

}  // namespace vexo::lifecycle
