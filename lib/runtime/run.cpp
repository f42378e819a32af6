/*
 * Keeps runs as a stack linked through outer_, in_use at its top, so they must be destroyed in
 * reverse order of making.
 */
#include "runtime/run.h"

namespace vexo {
namespace {
Run *in_use = nullptr;
}

Run::Run() : outer_(in_use) { in_use = this; }

Run::~Run() {
  // Before in_use moves on, so that a board being destroyed still finds this run, its clock and
  // trace.
  tear_down();
  in_use = outer_;
}

void Run::use_board(std::unique_ptr<Board> board, RunObserver *observer) {
  board_ = std::move(board);
  observer_ = observer;
}

bool Run::open_bus_log(const char *path, std::string *error) {
  auto file = std::make_unique<OutputFile>("VEXO_I2C_LOG", path);
  if (!file->open()) {
    *error = file->error();
    return false;
  }
  // Kept only once open: a failure leaves bus_log_ as it was.
  bus_log_ = std::move(file);
  return true;
}

void Run::finish_outputs() {
  if (observer_) observer_->finish();
  if (bus_log_) bus_log_->flush();
}

void Run::tear_down() {
  // Cleared first, since the observer may be the board itself.
  observer_ = nullptr;
  board_.reset();
}

Run &current_run() {
  if (!in_use) in_use = new Run;  // never destroyed: calls may come until the process has ended
  return *in_use;
}

}  // namespace vexo
