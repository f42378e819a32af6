// The waveform of a PWM: periods of pwm_period_ns from its anchor, each
// high for its first high_ns. A function of time alone, so that on the
// simulated board the pin's level, its trace and a read of it agree at
// every moment, and the Linux board's own PWM keeps the same phase.
#ifndef VEXO_PINS_PWM_WAVE_H
#define VEXO_PINS_PWM_WAVE_H

#include <stdint.h>

#include "pins/pins.h"

namespace vexo::pins {

struct PwmWave {
  uint64_t anchor_ns = 0;
  uint64_t high_ns = 0;  // 0: no PWM

  bool on() const { return high_ns != 0; }
  uint64_t phase(uint64_t t_ns) const { return t_ns < anchor_ns ? 0 : (t_ns - anchor_ns) % pwm_period_ns; }
  bool level_at(uint64_t t_ns) const { return phase(t_ns) < high_ns; }
  // The first moment after t_ns at which the level changes.
  uint64_t next_edge_after(uint64_t t_ns) const {
    uint64_t start = t_ns - phase(t_ns);
    return phase(t_ns) < high_ns ? start + high_ns : start + pwm_period_ns;
  }
};

}  // namespace vexo::pins

#endif
