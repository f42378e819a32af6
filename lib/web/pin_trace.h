// GET /pins.vcd: the feed's ring of the last pin changes as a Value Change
// Dump, the way VEXO_VCD writes a whole run (sim/vcd.cpp): one wire per pin
// that became an output, in the order they did. When the ring has lost
// older changes, every wire is unknown ('x') until the time of the last
// change it lost, where each takes the value it had then.
#ifndef VEXO_WEB_PIN_TRACE_H
#define VEXO_WEB_PIN_TRACE_H

#include <stdint.h>

#include <string>
#include <vector>

#include "pins/pins.h"

namespace vexo::web {

struct PinChange {
  uint64_t t_us;
  uint8_t gpio;
  char value;  // '0', '1', or 'z' when it became an input
};

// A copy of the ring, taken under the feed's lock and written out after.
struct PinTrace {
  std::vector<uint8_t> outputs;  // every pin that was ever an output, in order
  std::vector<PinChange> changes;
  bool lost = false;                     // older changes fell out of the ring
  uint64_t lost_until_us = 0;            // the time of the last one that did
  char lost_values[pins::gpio_count]{};  // each pin's value then ('x': unknown)
  uint64_t end_us = 0;                   // board time the trace ends at
};

// Writes a trace out piece by piece, so that a large one is never held
// whole in memory.
class VcdPieces {
public:
  explicit VcdPieces(PinTrace trace);
  // The next piece of text; false when the trace is all written.
  bool next(std::string *piece);

private:
  void head(std::string *out);
  void change(const PinChange &c, std::string *out);

  PinTrace trace_;
  char id_[pins::gpio_count]{};  // the wire's letter, 0 when not declared
  char value_[pins::gpio_count];
  bool traced_[pins::gpio_count]{};  // declared by now
  uint64_t last_us_ = 0;
  size_t next_change_ = 0;
  int stage_ = 0;  // head, changes, tail, done
};

}  // namespace vexo::web

#endif
