// How a run ends: by the sketch's exit(), a run limit, an ending signal
// (SIGHUP, SIGINT, SIGQUIT, SIGPIPE, SIGTERM, and SIGALRM, SIGUSR1, SIGUSR2,
// SIGVTALRM, SIGPROF, SIGXCPU unless the sketch takes them), or the library
// running out of memory. Whichever way, every output file is finished first,
// and the call trace closes with a line that says how.
//
// This is the one place that ends a run. A signal handler only notes the
// signal; the finish runs in ordinary code: in the sketch's thread at its
// next library call or wait, or, while the sketch runs code of its own, in
// the library's thread, which holds the library for it: a sketch that
// calls into the library meanwhile waits there until the process has ended.
#ifndef VEXO_RUNTIME_LIFECYCLE_H
#define VEXO_RUNTIME_LIFECYCLE_H

#include <signal.h>
#include <stdint.h>

namespace vexo {
class Run;
}

namespace vexo::lifecycle {

using Finisher = void (*)();
// Called, in reverse order of registration, when the process must end
// without a finish (a crash, or a third ending signal): only what is safe
// in a signal handler (a write(2) of text made ready beforehand). Also
// makes the library note SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGSYS
// and SIGTRAP to call it, where nobody else (a sanitizer) has.
void at_abrupt_end(Finisher hook);

// Installs the exit and signal handling and starts the library's thread;
// the runner calls it before setup(). From then on the lifecycle ends run:
// it finishes its files as the run ends, and tears it down as the process
// exits.
void install(Run &run);

// Ends the run with status 0 (a run limit was reached), from library code.
[[noreturn]] void end_run();
// A run limit reached in the middle of a library call (a bus transfer, say):
// the run ends as the call returns, with what it did written out.
void end_run_after_call();
// From any thread: the run ends by its limit once CLOCK_MONOTONIC reads
// monotonic_ns (or at once, for a time gone by), at the sketch's next
// library call or wait, or by the library's thread if the sketch is busy
// with its own code then. A later call moves the moment.
void end_run_at(uint64_t monotonic_ns);

// Ends the run now if a signal came in, or the moment of end_run_at() has
// passed. For library code only, outside any finish.
void handle_pending_signal();
// An ending signal came in, and the run ends as soon as the library call
// under way returns.
bool signal_pending();
// An ending signal came in, or the moment of end_run_at() has passed.
bool end_pending();

// The finish of the run is under way.
bool finishing();
// How long a wait of the finish lasts for a file that takes nothing (a
// FIFO without a reader, or with one that does not read) before that file
// is given up.
constexpr int finish_wait_ms = 2000;
// A second ending signal came: the finish waits no more.
bool end_hurried();

// Marks a call into the library: a signal that arrives during one is acted
// on when it returns, so files are never finished halfway through a write.
// The outermost one holds the library: the library's thread finishes a run
// only while no call is under way.
class LibraryCall {
public:
  LibraryCall();
  ~LibraryCall();
  LibraryCall(const LibraryCall &) = delete;
  LibraryCall &operator=(const LibraryCall &) = delete;
};

// For a thread of the library's own that looks at the board now and then
// (the views' refresh) while the sketch may be running its own code: holds
// the library only if no call is under way and no finish has begun, and
// never waits for it; held() says whether it does.
class LibraryIfFree {
public:
  LibraryIfFree();
  ~LibraryIfFree();
  LibraryIfFree(const LibraryIfFree &) = delete;
  LibraryIfFree &operator=(const LibraryIfFree &) = delete;
  bool held() const { return held_; }

private:
  bool held_;
};

// While one lives, the calling thread takes no signals, and so no thread it
// makes meanwhile does either: the library's threads (its own, the web
// server's) leave every signal to the sketch's thread.
class NoSignalsHere {
public:
  NoSignalsHere();
  ~NoSignalsHere();
  NoSignalsHere(const NoSignalsHere &) = delete;
  NoSignalsHere &operator=(const NoSignalsHere &) = delete;

private:
  sigset_t saved_;
};

}  // namespace vexo::lifecycle

#endif
