#include "linux/linux_board.h"

namespace vexo::linux_board {

std::unique_ptr<Board> make(const Config &, std::string *error) {
  *error = "the Linux board is not built yet; use VEXO_BOARD=sim";
  return nullptr;
}

bool is_raspberry_pi() { return false; }

}  // namespace vexo::linux_board
