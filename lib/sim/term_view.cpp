#include "sim/term_view.h"

#include <time.h>

#include <algorithm>
#include <unistd.h>

#include "runtime/clock.h"
#include "sim/panel_model.h"

namespace vexo::sim {
namespace {

constexpr uint64_t min_redraw_ns = 33000000;  // about 30 frames a second

uint64_t wall_ns() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return (uint64_t)ts.tv_sec * 1000000000u + (uint64_t)ts.tv_nsec;
}

// Quadrant blocks indexed by top-left 1, top-right 2, bottom-left 4, bottom-right 8.
const char *const quadrants[16] = {" ", "▘", "▝", "▀", "▖", "▌", "▞", "▛",
                                   "▗", "▚", "▐", "▜", "▄", "▙", "▟", "█"};

void put(const std::string &text) {
  size_t done = 0;
  while (done < text.size()) {
    ssize_t n = write(STDERR_FILENO, text.data() + done, text.size() - done);
    if (n <= 0) return;
    done += (size_t)n;
  }
}

}  // namespace

void TermView::pin_changed(uint64_t, int gpio, const Pins &pins) {
  pins_ = pins;
  if (pins.output[gpio] && std::find(strip_.begin(), strip_.end(), gpio) == strip_.end()) strip_.push_back(gpio);
  dirty_ = true;
}

void TermView::panel_changed(uint64_t, const PanelModel &panel) {
  panel_ = &panel;
  dirty_ = true;
}

void TermView::call_returned(uint64_t) {
  if (dirty_ && wall_ns() - last_draw_ns_ >= min_redraw_ns) draw();
}

void TermView::before_wait(uint64_t, uint64_t ns) {
  if (!dirty_) return;
  // A long real wait would leave a stale picture up; otherwise keep to the rate.
  bool long_real_wait = !clock::is_virtual() && ns >= min_redraw_ns;
  if (long_real_wait || wall_ns() - last_draw_ns_ >= min_redraw_ns) draw();
}

void TermView::before_message() {
  if (lines_drawn_ == 0) return;
  put("\033[" + std::to_string(lines_drawn_) + "A\r\033[J");
  lines_drawn_ = 0;
  dirty_ = true;
}

void TermView::finish(uint64_t) {
  if (dirty_) draw();
}

void TermView::render(std::string &out) const {
  if (panel_) {
    int w = panel_->width(), h = panel_->height();
    out += "┌";
    for (int x = 0; x < w / 2; ++x) out += "─";
    out += "┐\033[K\n";
    for (int y = 0; y < h; y += 2) {
      out += "│";
      for (int x = 0; x < w; x += 2) {
        int q = panel_->lit(x, y) | panel_->lit(x + 1, y) << 1 | panel_->lit(x, y + 1) << 2 |
                panel_->lit(x + 1, y + 1) << 3;
        out += quadrants[q];
      }
      out += "│\033[K\n";
    }
    out += "└";
    for (int x = 0; x < w / 2; ++x) out += "─";
    out += "┘\033[K\n";
  }
  std::string strip;
  for (int gpio : strip_)
    if (pins_.output[gpio]) strip += " gpio" + std::to_string(gpio) + (pins_.level[gpio] ? " ●" : " ○");
  if (!strip.empty()) out += strip + "\033[K\n";
}

void TermView::draw() {
  std::string out;
  if (lines_drawn_ > 0) out += "\033[" + std::to_string(lines_drawn_) + "A\r";
  std::string body;
  render(body);
  out += body;
  int lines = 0;
  for (char c : body) lines += c == '\n';
  if (lines < lines_drawn_) out += "\033[J";
  put(out);
  lines_drawn_ = lines;
  dirty_ = false;
  last_draw_ns_ = wall_ns();
}

}  // namespace vexo::sim
