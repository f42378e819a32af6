/*
 * Adds up how long each pin is high and picks the level to show for a frame. pin_changed() closes
 * the stretch at the old level, and frame() adds the one still open. Times must not go backwards,
 * as the differences are unsigned.
 */
#include "sim/frame_levels.h"

namespace vexo::sim {

void FrameLevels::pin_changed(uint64_t at_ns, int gpio, const Pins &pins) {
  if (level_[gpio]) high_ns_[gpio] += at_ns - since_ns_[gpio];
  level_[gpio] = pins.output[gpio] && pins.level[gpio];
  since_ns_[gpio] = at_ns;
  changed_[gpio] = true;
}

bool FrameLevels::frame(uint64_t at_ns, bool *shown) {
  uint64_t interval = at_ns - start_ns_;
  bool short_frame = interval < min_frame_ns, as_they_stand = true;
  for (int gpio = 0; gpio < pins::gpio_count; ++gpio) {
    uint64_t high = high_ns_[gpio] + (level_[gpio] ? at_ns - since_ns_[gpio] : 0);
    if (short_frame) shown[gpio] = changed_[gpio] ? shown_[gpio] : level_[gpio];
    else shown[gpio] = 2 * high == interval ? level_[gpio] : 2 * high > interval;
    as_they_stand = as_they_stand && shown[gpio] == level_[gpio];
  }
  if (!short_frame) restart(at_ns);
  // Must follow restart(), which sets shown_ to the present levels; a later short frame needs what
  // was really shown.
  for (int gpio = 0; gpio < pins::gpio_count; ++gpio) shown_[gpio] = shown[gpio];
  return as_they_stand;
}

void FrameLevels::restart(uint64_t at_ns) {
  start_ns_ = at_ns;
  for (int gpio = 0; gpio < pins::gpio_count; ++gpio) {
    high_ns_[gpio] = 0;
    since_ns_[gpio] = at_ns;
    changed_[gpio] = false;
    shown_[gpio] = level_[gpio];
  }
}

}  // namespace vexo::sim
