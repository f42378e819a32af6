// The runner: the process entry of every sketch.
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include "vexoduino.h"

#include "bus/board_bus.h"
#include "linux/linux_board.h"
#include "runtime/board.h"
#include "runtime/clock.h"
#include "runtime/config.h"
#include "runtime/lifecycle.h"
#include "runtime/log.h"
#include "runtime/trace.h"
#include "sim/sim_board.h"

extern char **environ;

using namespace vexo;

namespace {

std::unique_ptr<Board> the_board;

[[noreturn]] void configuration_error(const std::string &message) {
  log_line("%s", message.c_str());
  exit(2);
}

bool wants_view(Config::View view) {
  if (view == Config::View::automatic) return isatty(STDERR_FILENO);
  return view == Config::View::term;
}

void make_room_for_message() {
  if (the_board) the_board->before_message();
}

void make_board(const Config &config) {
  bool hardware = config.board == Config::Board::hardware ||
                  (config.board == Config::Board::automatic && linux_board::is_raspberry_pi());
  std::string error;
  if (hardware) the_board = linux_board::make(config, &error);
  else the_board = sim::SimBoard::make(config, wants_view(config.view), &error);
  if (!the_board) configuration_error(error);
  set_board(the_board.get());
  set_log_hook(make_room_for_message);
}

void open_outputs(const Config &config) {
  std::string error;
  if (!config.trace.empty() && !trace::open(config.trace.c_str(), &error)) configuration_error(error);
  if (!config.i2c_log.empty() && !bus::open_log(config.i2c_log.c_str(), &error)) configuration_error(error);
}

void finish_board() {
  if (the_board) the_board->finish();
}

// A program started with stdin, stdout or stderr closed would hand that
// number to the first file it opens, and the sketch's printf would land in
// the trace. Each closed one is held by /dev/null opened the other way
// round, so that using it still fails with EBADF, as it would closed.
void hold_closed_standard_streams() {
  for (int fd = 0; fd <= 2; ++fd)
    if (fcntl(fd, F_GETFD) == -1 && errno == EBADF)
      open("/dev/null", fd == STDIN_FILENO ? O_WRONLY : O_RDONLY);  // the lowest free number: fd
}

}  // namespace

int main(int argc, char **argv) {
  hold_closed_standard_streams();
  lu_argc = argc;
  lu_argv = argv;

  ConfigResult parsed = parse_config(environ);
  for (const std::string &warning : parsed.warnings) log_line("warning: %s", warning.c_str());
  if (!parsed.error.empty()) configuration_error(parsed.error);
  const Config &config = parsed.config;
  set_config(config);

  // Each line leaves whole as soon as it ends, on a terminal, a pipe or a
  // file alike: a sketch that only ever ends by a signal loses nothing.
  setvbuf(stdout, nullptr, _IOLBF, 0);

  clock::start(config.virtual_clock, config.has_run_ms ? config.run_ms * 1000000u : clock::no_limit);
  // Before any file is opened, so that a signal finds each one finished.
  // The call trace is finished last, by the lifecycle, with how the run ended.
  lifecycle::at_finish(bus::finish_log);
  lifecycle::at_finish(finish_board);
  lifecycle::install();
  open_outputs(config);
  make_board(config);

  {
    lifecycle::LibraryCall in_library;
    trace::call("setup");
  }
  setup();
  for (uint64_t passes = 0;; ++passes) {
    {
      lifecycle::LibraryCall in_library;
      if (config.has_run_passes && passes >= config.run_passes) lifecycle::end_run();
      trace::call("loop");
    }
    loop();
  }
}
