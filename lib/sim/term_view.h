// The simulated board drawn live on stderr: the panel in Unicode quadrant
// blocks (two by two pixels a character) and a strip of the output pins.
#ifndef VEXO_SIM_TERM_VIEW_H
#define VEXO_SIM_TERM_VIEW_H

#include <stdint.h>

#include <string>
#include <vector>

namespace vexo::sim {

class PanelModel;

class TermView {
public:
  struct Pins {
    int count;             // how many GPIOs
    const bool *output;    // per GPIO
    const bool *level;     // per GPIO
  };

  TermView(Pins pins, const PanelModel *panel) : pins_(pins), panel_(panel) {}

  void pins_changed();
  void panel_changed() {
    panel_shown_ = true;
    mark_dirty();
  }
  // Board time is about to pass by ns: draw what is pending first.
  void before_sleep(uint64_t ns, bool real_clock);
  // Clears what it drew, so that a message can be printed in its place.
  void make_room();
  // Draws the last state and leaves it on the screen.
  void finish();

private:
  void mark_dirty();
  void draw();
  void render(std::string &out) const;

  Pins pins_;
  std::vector<int> strip_;  // the output pins, in the order they became outputs
  const PanelModel *panel_;
  bool panel_shown_ = false;
  bool dirty_ = false;
  int lines_drawn_ = 0;
  uint64_t last_draw_ns_ = 0;
};

}  // namespace vexo::sim

#endif
