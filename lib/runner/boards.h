// What the runner makes from the settings before setup(): the board, with
// what watches it, and the drivers told where their devices are. A setting
// that cannot be served ends the run with exit status 2 and one line.
#ifndef VEXO_RUNNER_BOARDS_H
#define VEXO_RUNNER_BOARDS_H

#include "runner/config.h"
#include "runtime/run.h"

namespace vexo::runner {

// The bus clock, and the display and sensor drivers' settings.
void set_up_drivers(const Config &config);

// The Linux board on a Raspberry Pi or when asked for, else the simulated
// board with the views that show it live; made the board of run.
void make_board(Run &run, const Config &config);

// Opens the output files of run, once every setting has been checked and
// its board made: the call trace, the I2C log and what the simulated board
// is written to.
void open_outputs(Run &run, const Config &config);

}  // namespace vexo::runner

#endif
