// The simulated board drawn live in the terminal, on stderr, at the bottom
// of the terminal: once the sketch has begun the panel, the panel in
// Unicode braille, two by four pixels a character (64 x 16 characters, so
// the panel keeps its own 2:1 shape), in a box; under it, always, a strip
// of the output pins.
//
// Above the view the terminal scrolls as ever, in a scroll region, so that
// all the sketch prints and every library message stays readable, whole and
// in order, and goes on into the scrollback; the view itself is drawn in
// place and never scrolls the terminal. It follows the terminal's size
// (TIOCGWINSZ, SIGWINCH); a terminal too small for it gets one line saying
// so and no view. Every end of the run, by a run limit, exit() or a signal,
// leaves the terminal as it was (no scroll region, the cursor on the line
// under the view) with the last frame on the screen.
//
// A terminal can change its size between any two bytes the view writes,
// and may tell of it late (tmux does, by up to a quarter of a second), so
// nothing the view writes counts on the size it last read: it finds its
// rows from the bottom of the screen, makes its room under the text's
// cursor anew before each drawing, and leaves the cursor where the text
// left it, all within each write, and every write is small enough for a
// terminal to take whole. Everything under the text's cursor is then the
// view's, and only that is ever erased.
#ifndef VEXO_SIM_TERM_VIEW_H
#define VEXO_SIM_TERM_VIEW_H

#include <stdint.h>

#include <string>
#include <vector>

#include "pins/pins.h"
#include "sim/frame_levels.h"
#include "sim/observer.h"

namespace vexo::sim {

// Redrawn at the board's refresh when something changed, about 30 times a
// second at most, also while the sketch never waits or runs code of its
// own; before a long wait on the real clock whatever the rate, so that no
// stale picture stays up. Each output pin is drawn at the level it held for
// most of the time since the frame before (sim/frame_levels.h); before a
// wait and at the end, at the level it stands at.
class TermView final : public Observer {
public:
  static constexpr int box_rows = 18;      // 16 rows of braille and two edges
  static constexpr int view_columns = 66;  // 64 of braille and two edges
  // The view, two lines of the terminal's own above it (a scroll region of
  // one line is refused by terminals) and the line the cursor is left on
  // below it.
  static constexpr int min_rows = box_rows + 1 + 3;
  static constexpr int min_columns = view_columns;

  // Takes the bottom of the terminal on fd (a terminal whose size cannot be
  // read counts as 80 x 24).
  explicit TermView(int fd);
  ~TermView() override;
  TermView(const TermView &) = delete;
  TermView &operator=(const TermView &) = delete;

  void pin_changed(uint64_t at_ns, int gpio, const Pins &pins) override;
  void panel_changed(uint64_t at_ns, const PanelModel &panel) override;
  void call_returned(uint64_t at_ns) override;
  bool wants_refresh() const override { return true; }
  void refresh(uint64_t at_ns) override;
  void before_wait(uint64_t at_ns, uint64_t ns) override;
  void before_message() override;
  // Draws the last state, and gives the terminal back.
  void finish(uint64_t at_ns) override;

private:
  void lay_out(bool first);
  std::string make_room() const;
  void give_back();
  // over_frame: the pins at their levels over the frame's interval, else as
  // they stand.
  void draw(uint64_t at_ns, bool over_frame);
  const char *brightness(int gpio) const;
  std::vector<std::string> render() const;

  int fd_;
  int width_ = 0, height_ = 0;  // of the terminal, when the view is on it
  int rows_ = 0;                // of the view: the box, once the panel is begun, and the strip
  bool on_screen_ = false;
  bool said_too_small_ = false;
  bool finished_ = false;
  std::vector<std::string> shown_;  // the rows as drawn, to redraw only what changed
  Pins pins_ = {0, nullptr, nullptr};
  FrameLevels levels_;
  bool level_shown_[pins::gpio_count] = {};
  std::vector<int> strip_;  // the output pins, in the order they became outputs
  const PanelModel *panel_ = nullptr;  // once the panel has been written to
  bool dirty_ = false;
  uint64_t last_draw_ns_ = 0;
};

}  // namespace vexo::sim

#endif
