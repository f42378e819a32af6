#include "runtime/board.h"

namespace vexo {
namespace {
Board *current = nullptr;
}

Board *board() { return current; }
void set_board(Board *board) { current = board; }

}  // namespace vexo
