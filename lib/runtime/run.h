// One run of a sketch: the board it runs on, whoever shows that board, its
// clock, the call trace and the I2C message log. The runner makes the one of the
// process before setup(), and the lifecycle finishes it and tears it down
// as the run ends; a test makes its own, with the board it wants.
//
// The sketch's calls (digitalWrite, Wire, Vexo_Oled...) take no argument:
// they, and they alone, reach the run through current_run(); what they
// call beneath them is handed what it needs.
#ifndef VEXO_RUNTIME_RUN_H
#define VEXO_RUNTIME_RUN_H

#include <memory>
#include <string>

#include "runtime/board.h"
#include "runtime/clock.h"
#include "runtime/output_file.h"
#include "runtime/run_observer.h"
#include "runtime/trace.h"

namespace vexo {

class Run {
public:
  // The run in use from now on, until it is destroyed.
  Run();
  ~Run();
  Run(const Run &) = delete;
  Run &operator=(const Run &) = delete;

  // The board the sketch runs on, owned by the run from now on, and who
  // shows it (the board itself, say; nullptr for nobody).
  void use_board(std::unique_ptr<Board> board, RunObserver *observer);
  // nullptr until a board is in use, and again once it is torn down.
  Board *board() const { return board_.get(); }
  RunObserver *observer() const { return observer_; }

  Clock &clock() { return clock_; }
  Trace &trace() { return trace_; }

  // The I2C message log (VEXO_I2C_LOG); false, with *error saying why,
  // when the file cannot be written.
  bool open_bus_log(const char *path, std::string *error);
  OutputFile *bus_log() const { return bus_log_.get(); }

  // The run ends: whoever shows the board finishes what it writes, then
  // the I2C log. The trace is finished last, with a line that says how.
  void finish_outputs();
  // The board goes, and with it whoever shows it and their threads.
  void tear_down();

private:
  Run *outer_;  // the run in use before this one
  std::unique_ptr<Board> board_;
  RunObserver *observer_ = nullptr;
  Clock clock_{*this};
  Trace trace_{clock_};  // its lines at the clock's time
  std::unique_ptr<OutputFile> bus_log_;
};

// The run in use: the runner's, a test's, or, before any is made, one
// without a board.
Run &current_run();

}  // namespace vexo

#endif
