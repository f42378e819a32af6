#include "runtime/lifecycle.h"

#include <errno.h>
#include <pthread.h>
#include <semaphore.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <new>

#include "runtime/log.h"
#include "runtime/output_file.h"
#include "runtime/run.h"

namespace vexo::lifecycle {
namespace {

// The signals that end a run with its files finished: those a terminal, a
// shell or a pipe sends, and those whose default would end the process
// with nothing finished.
constexpr int ending_signals[] = {SIGHUP,  SIGINT,  SIGQUIT,   SIGPIPE, SIGTERM, SIGALRM,
                                  SIGUSR1, SIGUSR2, SIGVTALRM, SIGPROF, SIGXCPU};
// Those after which nothing can go on: only the abrupt-end hooks run.
constexpr int crash_signals[] = {SIGABRT, SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGSYS, SIGTRAP};

Run *the_run = nullptr;  // the run that ends here, once installed

constexpr int max_hooks = 16;
Finisher abrupt_hooks[max_hooks];
std::atomic<int> abrupt_hook_count{0};

// Written by the signal handlers, read anywhere (lock-free, and so safe in
// a handler).
std::atomic<int> first_signal{0};  // the signal the run ends by, once one came
std::atomic<int> later_signals{0};  // ending signals after it, SIGPIPE aside
std::atomic<bool> finish_begun{false};
// end_run_at()'s moment, under its own lock: a 64-bit atomic is no
// lock-free one on ARMv6.
pthread_mutex_t end_at_lock = PTHREAD_MUTEX_INITIALIZER;
uint64_t end_at = UINT64_MAX;
std::atomic<bool> end_at_set{false};

uint64_t end_moment() {
  if (!end_at_set) return UINT64_MAX;
  pthread_mutex_lock(&end_at_lock);
  uint64_t at = end_at;
  pthread_mutex_unlock(&end_at_lock);
  return at;
}

// The library: held by the outermost library call of whichever thread, and
// by a finish for good. depth counts the calls under way on each thread.
pthread_mutex_t library = PTHREAD_MUTEX_INITIALIZER;
thread_local int depth __attribute__((tls_model("initial-exec"))) = 0;
bool end_after_call = false;  // a run limit came in the middle of a call; under `library`

sem_t wake;  // the library's thread looks again: a signal, or a new end_run_at()
std::atomic<bool> installed{false};  // wake is ready

// Address space given back when the library runs out, so that the finish
// has some. Mapped and never touched, it costs the run no memory and the
// start no page fault.
constexpr size_t reserve_size = 256 * 1024;
void *reserve = MAP_FAILED;

uint64_t monotonic_ns() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return (uint64_t)ts.tv_sec * 1000000000u + (uint64_t)ts.tv_nsec;
}

bool end_moment_passed() {
  uint64_t at = end_moment();
  return at != UINT64_MAX && monotonic_ns() >= at;
}

void hold_library() {
  if (depth++ == 0) pthread_mutex_lock(&library);
}

// The process ends by signal_number's default action: as any program
// would, so that a shell or a supervisor sees how it ended.
[[noreturn]] void end_by_signal(int signal_number) {
  signal(signal_number, SIG_DFL);
  sigset_t just_this;
  sigemptyset(&just_this);
  sigaddset(&just_this, signal_number);
  raise(signal_number);
  pthread_sigmask(SIG_UNBLOCK, &just_this, nullptr);
  _exit(128 + signal_number);
}

void run_abrupt_hooks() {
  for (int i = abrupt_hook_count.load() - 1; i >= 0; --i) abrupt_hooks[i]();
}

// Finishes every file, then ends the call trace with how the run ended.
// Returns the status to exit with: status, or 1 for a run limit (status
// 0) when a file could not be written. Called holding the library.
int finish_all(int status, bool by_limit) {
  if (finish_begun.exchange(true)) return status;
  Run &run = the_run ? *the_run : current_run();  // a test's, which installs nothing
  run.finish_outputs();
  if (by_limit && OutputFile::any_failed()) status = 1;
  Trace &trace = run.trace();
  if (first_signal) trace.ended_by_signal(first_signal);
  else trace.exit_status(status);
  trace.finish();
  if (by_limit && OutputFile::any_failed()) status = 1;
  return status;
}

[[noreturn]] void die_by_first_signal() {
  finish_all(0, false);
  end_by_signal(first_signal);
}

// The run's end in ordinary code, holding the library.
[[noreturn]] void end_with(int status, bool by_limit) {
  hold_library();
  status = finish_all(status, by_limit);
  if (first_signal) die_by_first_signal();
  exit(status);
}

void on_process_exit(int status, void *) {
  // The library's thread may be finishing the run; then the process ends there.
  hold_library();
  finish_all(status, false);
  if (first_signal) die_by_first_signal();
  // What shows the board goes before the program's objects do, its
  // threads first.
  the_run->tear_down();
}

void on_ending_signal(int signal_number) {
  int saved_errno = errno;
  int none = 0;
  if (first_signal.compare_exchange_strong(none, signal_number)) {
    sem_post(&wake);  // for a sketch busy with its own code
  } else if (signal_number != SIGPIPE) {  // SIGPIPE: a write of the finish to a reader gone, EPIPE tells
    // A second one: the finish waits no more; a third: the process ends now.
    if (++later_signals >= 2) {
      run_abrupt_hooks();
      end_by_signal(first_signal);
    }
  }
  errno = saved_errno;
}

void on_crash(int signal_number) {
  run_abrupt_hooks();
  signal(signal_number, SIG_DFL);
  raise(signal_number);  // delivered as the handler returns
}

// Past the file size limit a write fails with EFBIG, and the output file
// that made it says so and stops, as on a full disk; the run goes on.
void on_file_too_big(int) {}

void out_of_memory() {
  // The sketch's own allocation is its own to handle, and a finish goes on
  // without what it could not have.
  if (depth == 0 || finish_begun) throw std::bad_alloc();
  if (reserve != MAP_FAILED) munmap(reserve, reserve_size);
  reserve = MAP_FAILED;
  log_line("out of memory: the run ends");
  end_with(1, false);
}

// Sets handler for signal_number where nobody has: one that came in
// ignored (SIGINT of a background job, SIGHUP under nohup) stays ignored.
// Called with every signal blocked, so that it can set first and put back
// what it finds set: a signal that comes meanwhile waits, and is dropped
// if it was ignored.
void take_if_untaken(int signal_number, void (*handler)(int), int flags) {
  struct sigaction action = {};
  action.sa_handler = handler;
  action.sa_flags = flags;  // never SA_RESTART: a wait of the library ends at the signal
  // One handler at a time, so that the first signal to come is the one
  // noted first, wherever the next is delivered.
  sigemptyset(&action.sa_mask);
  for (int s : ending_signals) sigaddset(&action.sa_mask, s);
  struct sigaction was;
  sigaction(signal_number, &action, &was);
  if (was.sa_handler != SIG_DFL) sigaction(signal_number, &was, nullptr);
}

// The library's thread: it ends the run when the sketch, busy with its own
// code, would not come back to the library for it. It takes no signal.
void *watch_for_the_end(void *) {
  for (;;) {
    uint64_t at = end_moment();
    if (at == UINT64_MAX) {
      sem_wait(&wake);
    } else {
      timespec until = {(time_t)(at / 1000000000u), (long)(at % 1000000000u)};
      sem_clockwait(&wake, CLOCK_MONOTONIC, &until);
    }
    if (!first_signal && !end_moment_passed()) continue;
    // Once the sketch's call under way has returned; the sketch's thread
    // may end the run itself meanwhile, and then the process ends there.
    hold_library();
    if (first_signal) die_by_first_signal();
    int status = finish_all(0, true);
    // Not exit(): the sketch goes on running its own code while the
    // process ends, and must not find the program's objects destroyed
    // under it. What it printed is written out, unless it is printing.
    if (ftrylockfile(stdout) == 0) {
      fflush_unlocked(stdout);
      funlockfile(stdout);
    }
    _exit(status);
  }
}

}  // namespace

void at_abrupt_end(Finisher hook) {
  int count = abrupt_hook_count.load();
  if (count >= max_hooks) return;
  abrupt_hooks[count] = hook;
  abrupt_hook_count = count + 1;
  if (count == 0) {
    NoSignalsHere quiet;
    for (int signal_number : crash_signals) take_if_untaken(signal_number, on_crash, SA_RESETHAND);
  }
}

void install(Run &run) {
  the_run = &run;
  on_exit(on_process_exit, nullptr);
  sem_init(&wake, 0, 0);
  installed = true;
  reserve = mmap(nullptr, reserve_size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  std::set_new_handler(out_of_memory);
  NoSignalsHere quiet;
  for (int signal_number : ending_signals) take_if_untaken(signal_number, on_ending_signal, 0);
  take_if_untaken(SIGXFSZ, on_file_too_big, 0);
  pthread_t thread;
  if (pthread_create(&thread, nullptr, watch_for_the_end, nullptr) == 0) pthread_detach(thread);
}

void end_run() { end_with(0, true); }

void end_run_after_call() {
  if (depth == 0) end_run();
  end_after_call = true;
}

void end_run_at(uint64_t monotonic_ns) {
  pthread_mutex_lock(&end_at_lock);
  end_at = monotonic_ns;
  pthread_mutex_unlock(&end_at_lock);
  end_at_set = true;
  if (installed) sem_post(&wake);
}

bool signal_pending() { return first_signal != 0; }

bool end_pending() { return first_signal != 0 || end_moment_passed(); }

void handle_pending_signal() {
  if (finish_begun) return;
  if (first_signal) {
    hold_library();
    die_by_first_signal();
  }
  if (end_moment_passed()) end_run();
}

bool finishing() { return finish_begun; }

bool end_hurried() { return later_signals > 0; }

LibraryCall::LibraryCall() {
  hold_library();
  // An end that came while the sketch ran its own code, and the library's
  // thread has not got to yet.
  if (depth == 1) handle_pending_signal();
}

LibraryCall::~LibraryCall() {
  if (depth == 1) {
    // Still inside the library while the observers write out what the call
    // changed, so that the end waits for them rather than finding a file
    // half written.
    if (RunObserver *o = current_run().observer()) o->call_returned();
    handle_pending_signal();
    if (end_after_call && !finish_begun) end_run();
  }
  if (--depth == 0) pthread_mutex_unlock(&library);
}

// A finish holds the library to the end of the process, so a lock had here
// means none has begun.
LibraryIfFree::LibraryIfFree() : held_(depth == 0 && !finish_begun && pthread_mutex_trylock(&library) == 0) {
  if (held_) ++depth;
}

LibraryIfFree::~LibraryIfFree() {
  if (held_ && --depth == 0) pthread_mutex_unlock(&library);
}

NoSignalsHere::NoSignalsHere() {
  sigset_t all;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &saved_);
}

NoSignalsHere::~NoSignalsHere() { pthread_sigmask(SIG_SETMASK, &saved_, nullptr); }

}  // namespace vexo::lifecycle
