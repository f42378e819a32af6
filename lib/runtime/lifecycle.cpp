#include "runtime/lifecycle.h"

#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include "runtime/run_observer.h"
#include "runtime/trace.h"

namespace vexo::lifecycle {
namespace {

constexpr int max_finishers = 16;
Finisher finishers[max_finishers];
int finisher_count = 0;

volatile sig_atomic_t pending_signal = 0;
volatile sig_atomic_t library_depth = 0;
volatile sig_atomic_t finished = 0;

void finish_all() {
  if (finished) return;
  finished = 1;
  for (int i = finisher_count - 1; i >= 0; --i) finishers[i]();
}

void on_process_exit(int status, void *) {
  trace::exit_status(status);
  finish_all();
}

[[noreturn]] void die_by(int signal_number) {
  finish_all();
  signal(signal_number, SIG_DFL);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, signal_number);
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
  raise(signal_number);
  _exit(128 + signal_number);
}

void on_signal(int signal_number) {
  if (pending_signal) {
    // A second signal while the first waits: go at once.
    signal(signal_number, SIG_DFL);
    raise(signal_number);
    return;
  }
  pending_signal = signal_number;
  // Outside the library the sketch is running its own code, and nothing of
  // ours is half written: finish now rather than wait for the next call.
  if (library_depth == 0) die_by(signal_number);
}

}  // namespace

void at_finish(Finisher finisher) {
  if (finisher_count < max_finishers) finishers[finisher_count++] = finisher;
}

void install() {
  on_exit(on_process_exit, nullptr);
  struct sigaction action = {};
  action.sa_handler = on_signal;
  sigemptyset(&action.sa_mask);
  sigaction(SIGTERM, &action, nullptr);
  // SIGINT, and SIGPIPE when a pipe's reader has gone, end the run as they
  // would any program, with the files finished first. One that came in
  // ignored (SIGINT of a background job, say) stays ignored.
  for (int signal_number : {SIGINT, SIGPIPE}) {
    struct sigaction inherited;
    sigaction(signal_number, nullptr, &inherited);
    if (inherited.sa_handler != SIG_IGN) sigaction(signal_number, &action, nullptr);
  }
}

void end_run() {
  // The files are finished as library work: a signal now waits for them.
  LibraryCall in_library;
  exit(0);
}

void handle_pending_signal() {
  if (pending_signal) die_by(pending_signal);
}

LibraryCall::LibraryCall() { library_depth = library_depth + 1; }

LibraryCall::~LibraryCall() {
  // What watches the board hears of the return while this is still library
  // work: a signal that comes meanwhile waits for it, and never finishes
  // the files from its handler while an observer is halfway through.
  if (library_depth == 1)
    if (RunObserver *o = run_observer()) o->call_returned();
  library_depth = library_depth - 1;
  if (library_depth == 0) handle_pending_signal();
}

}  // namespace vexo::lifecycle
