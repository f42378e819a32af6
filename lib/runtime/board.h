// A board: what is behind the pins and the I2C bus. The simulated board and
// the Linux board implement it; everything above talks only to this.
#ifndef VEXO_RUNTIME_BOARD_H
#define VEXO_RUNTIME_BOARD_H

namespace vexo {

namespace bus { class I2cBus; }

class Board {
public:
  virtual ~Board() = default;

  virtual const char *name() const = 0;  // "simulated", "Linux"

  // Pins are GPIO numbers the board has, checked by the caller. A line that
  // cannot be had is the board's to report. A pin newly made an output is
  // driven low; one that is an output already keeps its level, as on
  // microcontrollers.
  virtual void pin_mode(int gpio, int mode) = 0;  // 0 input, 1 output
  virtual void pin_write(int gpio, bool high) = 0;
  virtual bool pin_read(int gpio) = 0;

  // The I2C bus, opened on first use; nullptr when it cannot be opened.
  virtual bus::I2cBus *i2c() = 0;
};

// The board of this run; nullptr until the runner has made it.
Board *board();
void set_board(Board *board);

}  // namespace vexo

#endif
