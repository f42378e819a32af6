// The runner: the process entry of every sketch.
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include "vexoduino.h"

#include "runner/boards.h"
#include "runner/config.h"
#include "runner/preflight.h"
#include "runtime/clock.h"
#include "runtime/lifecycle.h"
#include "runtime/log.h"
#include "runtime/run.h"
#include "runtime/sketch_call.h"

extern char **environ;

using namespace vexo;

namespace {

// A program started with stdin, stdout or stderr closed would hand that
// number to the first file it opens, and the sketch's printf would land in
// the trace. Each closed one is held by /dev/null opened the other way
// round, so that using it still fails with EBADF, as it would closed.
void hold_closed_standard_streams() {
  for (int fd = 0; fd <= 2; ++fd)
    if (fcntl(fd, F_GETFD) == -1 && errno == EBADF)
      open("/dev/null", fd == STDIN_FILENO ? O_WRONLY : O_RDONLY);  // the lowest free number: fd
}

// setup and loop are traced as the runner calls them; the trace line is
// library work, as in a call the sketch makes.
void traced_entry(const char *name) { SketchCall traced(name); }

}  // namespace

int main(int argc, char **argv) {
  hold_closed_standard_streams();
  lu_argc = argc;
  lu_argv = argv;

  ConfigResult parsed = parse_config(environ);
  for (const std::string &warning : parsed.warnings) log_line("warning: %s", warning.c_str());
  if (!parsed.error.empty()) configuration_error(parsed.error);
  const Config &config = parsed.config;
  // Every setting is checked before any file is opened, so that a run that
  // cannot start leaves each one as it was.
  std::string problem = runner::first_problem(config);
  if (!problem.empty()) configuration_error(problem);

  // Each line leaves whole as soon as it ends, on a terminal, a pipe or a
  // file alike: a sketch that only ever ends by a signal loses nothing.
  setvbuf(stdout, nullptr, _IOLBF, 0);

  // Never destroyed: the sketch may call into the library until the
  // process has ended. Installed before any file is opened, so that a
  // signal finds each one finished.
  Run &run = *new Run;
  run.clock().start(config.virtual_clock, config.has_run_ms ? config.run_ms * 1000000u : clock::no_limit);
  lifecycle::install(run);
  {
    // Library work: a signal that comes while the board and its files are
    // being made is acted on once each file has its writer, so that the
    // finish finds every one of them (not a GIF opened but never begun).
    lifecycle::LibraryCall starting;
    runner::set_up_drivers(config);
    runner::make_board(run, config);
    runner::open_outputs(run, config);
  }

  traced_entry("setup");
  setup();
  for (uint64_t passes = 0;; ++passes) {
    if (config.has_run_passes && passes >= config.run_passes) lifecycle::end_run();
    traced_entry("loop");
    loop();
  }
}
