// How a run ends: by the sketch's exit(), a run limit, or SIGHUP, SIGINT,
// SIGQUIT, SIGPIPE or SIGTERM. Whichever way, every output file is finished
// first, and the call trace closes with a line that says how.
#ifndef VEXO_RUNTIME_LIFECYCLE_H
#define VEXO_RUNTIME_LIFECYCLE_H

namespace vexo::lifecycle {

// Called once when the process ends, in reverse order of registration.
using Finisher = void (*)();
void at_finish(Finisher finisher);

// Installs the exit and signal handling; the runner calls it before setup().
void install();

// Ends the run with status 0 (a run limit was reached).
[[noreturn]] void end_run();
// A run limit reached in the middle of a library call (a bus transfer, say):
// the run ends as the call returns, with what it did written out.
void end_run_after_call();
// A run limit reached on a thread of the library's own, while the sketch's
// thread runs on: the run ends at once when the sketch is in code of its
// own (its next call into the library then never returns), else as its
// call returns.
void end_run_from_another_thread();

// Ends the run now if a signal came in.
void handle_pending_signal();
// An ending signal came in during a library call and waits for it to return.
bool signal_pending();

// Marks a call into the library: a signal that arrives during one is acted
// on when it returns, so files are never finished halfway through a write.
class LibraryCall {
public:
  LibraryCall();
  ~LibraryCall();
  LibraryCall(const LibraryCall &) = delete;
  LibraryCall &operator=(const LibraryCall &) = delete;
};

}  // namespace vexo::lifecycle

#endif
