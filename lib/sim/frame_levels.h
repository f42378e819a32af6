// What a view shows of the output pins in one frame: the level each held
// for most of the frame's interval of board time, not the level it happens
// to have at the instant of drawing. A sweep that turns one LED off and the
// next on a few microseconds apart is never drawn all dark, and an LED lit
// 99 % of the time never flickers dark in the view.
#ifndef VEXO_SIM_FRAME_LEVELS_H
#define VEXO_SIM_FRAME_LEVELS_H

#include <stdint.h>

#include "pins/pins.h"
#include "sim/observer.h"

namespace vexo::sim {

class FrameLevels {
public:
  // From the observer's pin_changed().
  void pin_changed(uint64_t at_ns, int gpio, const Pins &pins);

  // The frame that ends at at_ns: per GPIO, high when the pin was high for
  // more than half of the time since the frame before (at an exact half,
  // as it stands), and the next frame starts here. A frame shorter than
  // min_frame_ns of board time (the sketch hardly ran since the last, or
  // the board time of its calls is short) says too little: a pin that
  // changed in it is shown as in the frame before, one that did not as it
  // stands, and the time counts on into the next. False when some pin is
  // shown at another level than it stands at, so that the next frame will
  // differ even with no change meanwhile.
  static constexpr uint64_t min_frame_ns = 10000000;
  bool frame(uint64_t at_ns, bool *shown);
  // The next frame starts at at_ns, with nothing counted of the time before
  // (a frame drawn as the pins stand, before a wait).
  void restart(uint64_t at_ns);

private:
  uint64_t start_ns_ = 0;
  bool level_[pins::gpio_count] = {};
  uint64_t since_ns_[pins::gpio_count] = {};  // of the level
  uint64_t high_ns_[pins::gpio_count] = {};   // in this frame, before since_ns_
  bool changed_[pins::gpio_count] = {};       // in this frame
  bool shown_[pins::gpio_count] = {};         // by the frame before
};

}  // namespace vexo::sim

#endif
