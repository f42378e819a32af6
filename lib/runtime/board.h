// A board: what is behind the pins and the I2C bus. The simulated board and
// the Linux board implement it; everything above talks only to this.
#ifndef VEXO_RUNTIME_BOARD_H
#define VEXO_RUNTIME_BOARD_H

#include <stdint.h>

#include <vector>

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
  // 0 input, 1 output, 2 input with its pull-up on, 3 with its pull-down.
  virtual void pin_mode(int gpio, int mode) = 0;
  virtual void pin_write(int gpio, bool high) = 0;
  virtual bool pin_read(int gpio) = 0;

  // A PWM of duty 1 to 254 (of 255) on the pin, made an output first if
  // it is not one, until the next pin_write or a pin_mode other than
  // output; how it is made is the board's to say.
  virtual void pin_pwm(int gpio, int duty) = 0;

  // Edge detection on an input pin, for interrupts: the edges to watch
  // for (none stops it).
  enum Edges { no_edges = 0, rising = 1, falling = 2, both = 3 };
  virtual void pin_edges(int gpio, Edges edges) { (void)gpio, (void)edges; }
  struct Edge {
    int gpio;
    bool rising;
    uint64_t at_ns;  // board time it came at
  };
  // Appends the edges seen since the last call, in the order they came.
  virtual void take_edges(std::vector<Edge> *edges) { (void)edges; }
  // The board time of the next input change the board knows of in advance
  // (a scripted one): a wait stops there, so that it is seen on time.
  virtual uint64_t next_input_ns() { return UINT64_MAX; }
  // On the real clock, while edges are watched: waits up to ns for one,
  // returning early when one may have come or a signal did. false, having
  // waited for nothing, when there is nothing to wait on.
  virtual bool wait_for_edge(uint64_t ns) { (void)ns; return false; }

  // The I2C bus, opened on first use; nullptr when it cannot be opened.
  virtual bus::I2cBus *i2c() = 0;
};

}  // namespace vexo

#endif
