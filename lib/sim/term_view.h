// The simulated board drawn live on stderr: the panel in Unicode quadrant
// blocks (two by two pixels a character) and a strip of the output pins.
#ifndef VEXO_SIM_TERM_VIEW_H
#define VEXO_SIM_TERM_VIEW_H

#include <stdint.h>

#include <string>
#include <vector>

#include "sim/observer.h"

namespace vexo::sim {

// Redrawn in place, when the sketch's call that changed something has
// returned, about 30 times a second at most; before a long wait on the real
// clock whatever the rate, so that no stale picture stays up.
class TermView final : public Observer {
public:
  void pin_changed(uint64_t at_ns, int gpio, const Pins &pins) override;
  void panel_changed(uint64_t at_ns, const PanelModel &panel) override;
  void call_returned(uint64_t at_ns) override;
  void before_wait(uint64_t at_ns, uint64_t ns) override;
  // Clears what it drew, so that a message can be printed in its place.
  void before_message() override;
  // Draws the last state and leaves it on the screen.
  void finish(uint64_t at_ns) override;

private:
  void draw();
  void render(std::string &out) const;

  Pins pins_ = {0, nullptr, nullptr};
  std::vector<int> strip_;  // the output pins, in the order they became outputs
  const PanelModel *panel_ = nullptr;  // once the panel has been written to
  bool dirty_ = false;
  int lines_drawn_ = 0;
  uint64_t last_draw_ns_ = 0;
};

}  // namespace vexo::sim

#endif
