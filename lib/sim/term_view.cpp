#include "sim/term_view.h"

#include <errno.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>

#include "runtime/clock.h"
#include "runtime/lifecycle.h"
#include "runtime/log.h"
#include "runtime/write_whole.h"
#include "sim/panel_model.h"

namespace vexo::sim {
namespace {

constexpr uint64_t min_redraw_ns = 33000000;  // about 30 frames a second
constexpr int braille_rows = 16;              // 4 panel rows each

uint64_t wall_ns() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return (uint64_t)ts.tv_sec * 1000000000u + (uint64_t)ts.tv_nsec;
}

// A frame cut short would leave the cursor in the view and the view half
// drawn; a terminal that is gone takes nothing more.
void put(int fd, const std::string &text) { write_whole(fd, text.data(), text.size()); }

std::string csi(int n, char final) { return "\033[" + std::to_string(n) + final; }

// The start of the row n rows above the screen's last, whatever the size:
// a row past the bottom is taken as the last one, and up from below the
// scroll region stops only at its top, far above.
std::string above_last_row(int n) { return "\033[999;1H" + (n > 0 ? csi(n, 'A') : std::string()); }

// Larger writes reach a terminal in pieces (a pty passes 2 KB at a time),
// and a resize may fall between them.
constexpr size_t max_write = 1536;

// No scroll region, the cursor kept (setting one moves it home).
constexpr char no_region[] = "\0337\033[r\0338";

// The braille character of a 2x4 block of pixels: dots 1, 2, 3 and 7 are
// the left column from the top, 4, 5, 6 and 8 the right (Unicode's order).
std::string braille(const PanelModel *panel, int x, int y) {
  static const int dot[4][2] = {{0x01, 0x08}, {0x02, 0x10}, {0x04, 0x20}, {0x40, 0x80}};
  int bits = 0;
  if (panel)
    for (int r = 0; r < 4; ++r)
      for (int c = 0; c < 2; ++c)
        if (panel->lit(x + c, y + r)) bits |= dot[r][c];
  char32_t code = 0x2800 + bits;
  return {(char)(0xE0 | code >> 12), (char)(0x80 | (code >> 6 & 0x3F)), (char)(0x80 | (code & 0x3F))};
}

// The terminal given back: no scroll region, the cursor on the last line.
// Found from the bottom, it is the same for every layout, so an end of the
// process without a finish can write it with one write() while the view is
// on the screen.
constexpr char give_back_text[] = "\033[r\033[999;1H";
volatile sig_atomic_t view_on_screen = 0;
int give_back_fd = 2;
volatile sig_atomic_t resized = 0;

void on_resize(int) { resized = 1; }

void write_give_back() {
  if (view_on_screen) write_whole(give_back_fd, give_back_text, sizeof give_back_text - 1);
}

void handle(int signal_number, void (*handler)(int), int flags) {
  struct sigaction action = {};
  action.sa_handler = handler;
  action.sa_flags = flags;
  sigemptyset(&action.sa_mask);
  sigaction(signal_number, &action, nullptr);
}

// Ctrl-Z: the terminal given back while the shell has it, the view laid out
// afresh when the run goes on.
void on_stop(int signal_number) {
  int saved_errno = errno;
  write_give_back();
  signal(signal_number, SIG_DFL);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, signal_number);
  raise(signal_number);
  sigprocmask(SIG_UNBLOCK, &set, nullptr);  // stops here until SIGCONT
  handle(signal_number, on_stop, SA_RESTART);
  resized = 1;
  errno = saved_errno;
}

void install_handlers() {
  handle(SIGWINCH, on_resize, SA_RESTART);
  struct sigaction stop;
  sigaction(SIGTSTP, nullptr, &stop);
  if (stop.sa_handler == SIG_DFL) handle(SIGTSTP, on_stop, SA_RESTART);
  // A crash, or the user's third Ctrl-C, ends the process with no finish.
  static bool hooked = false;
  if (!hooked) lifecycle::at_abrupt_end(write_give_back);
  hooked = true;
}

}  // namespace

TermView::TermView(int fd) : fd_(fd) {
  give_back_fd = fd;
  install_handlers();
  lay_out(true);
}

TermView::~TermView() { finish(0); }

// The view takes the last rows_ + 1 lines; above them the scroll region.
void TermView::lay_out(bool first) {
  resized = 0;
  winsize size = {};
  int width = 80, height = 24;
  if (ioctl(fd_, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 && size.ws_row > 0) {
    width = size.ws_col;
    height = size.ws_row;
  }
  // After a resize the old view is wherever the terminal put it, but always
  // under the text's cursor: it goes, and the room is made afresh.
  std::string out = first ? "" : std::string(no_region) + "\033[J";
  if (width < min_columns || height < min_rows) {
    if (on_screen_) {
      on_screen_ = false;
      view_on_screen = 0;
      put(fd_, out);
    }
    if (!said_too_small_) {
      said_too_small_ = true;
      log_line("the terminal is %dx%d, too small for the view of the simulated board, which needs %dx%d: no view",
               width, height, min_columns, min_rows);
    }
    return;
  }
  width_ = width;
  height_ = height;
  rows_ = (panel_ ? box_rows : 0) + 1;
  on_screen_ = true;
  view_on_screen = 1;
  put(fd_, out + make_room() + "\0338");
  shown_.clear();  // all of it drawn afresh
  dirty_ = true;
}

// Room for the view and the line under it below the text's cursor, made as
// the sketch's own lines would: whatever is on the screen moves up into the
// scrollback. Index (ESC D) moves down, scrolling at the bottom, and keeps
// the column, where a line feed would go back to the first. Then the scroll
// region, above the view. Leaves the text's cursor saved, to be restored
// once the view is drawn.
std::string TermView::make_room() const {
  int room = rows_ + 1;
  std::string out = no_region;
  for (int i = 0; i < room; ++i) out += "\033D";
  out += csi(room, 'A');
  out += "\0337\033[1;" + std::to_string(height_ - room) + "r";
  return out;
}

// No scroll region any more, and the cursor on the line under the view.
void TermView::give_back() {
  if (!on_screen_) return;
  on_screen_ = false;
  view_on_screen = 0;
  put(fd_, give_back_text);
}

void TermView::pin_changed(uint64_t at_ns, int gpio, const Pins &pins) {
  pins_ = pins;
  levels_.pin_changed(at_ns, gpio, pins);
  if (pins.output[gpio] && std::find(strip_.begin(), strip_.end(), gpio) == strip_.end()) strip_.push_back(gpio);
  dirty_ = true;
}

// The panel begun: the box comes, above the strip.
void TermView::panel_changed(uint64_t, const PanelModel &panel) {
  bool begun = panel_ == nullptr;
  panel_ = &panel;
  dirty_ = true;
  if (begun && !finished_) lay_out(false);
}

void TermView::call_returned(uint64_t) {
  if (resized) lay_out(false);
}

void TermView::refresh(uint64_t at_ns) {
  if (resized) lay_out(false);
  if (dirty_) draw(at_ns, true);
}

void TermView::before_wait(uint64_t at_ns, uint64_t ns) {
  if (resized) lay_out(false);
  if (!dirty_) return;
  // A long real wait would leave a stale picture up; otherwise keep to the rate.
  bool long_real_wait = !clock::is_virtual() && ns >= min_redraw_ns;
  if (long_real_wait || wall_ns() - last_draw_ns_ >= min_redraw_ns) draw(at_ns, false);
}

// A message prints in the scroll region like any line; only a resize not
// yet followed must be, so that it lands in the right place.
void TermView::before_message() {
  if (resized && !finished_) lay_out(false);
}

void TermView::finish(uint64_t at_ns) {
  if (finished_) return;
  finished_ = true;
  if (resized) lay_out(false);
  draw(at_ns, false);
  give_back();
}

std::vector<std::string> TermView::render() const {
  std::vector<std::string> rows;
  if (panel_) {
    std::string edge;
    for (int i = 0; i < view_columns - 2; ++i) edge += "─";
    rows.push_back("┌" + edge + "┐");
    for (int r = 0; r < braille_rows; ++r) {
      std::string row = "│";
      for (int c = 0; c < view_columns - 2; ++c) row += braille(panel_, 2 * c, 4 * r);
      rows.push_back(row + "│");
    }
    rows.push_back("└" + edge + "┘");
  }
  // As many pins as the line holds, short of its last column.
  std::string strip;
  int used = 0;
  for (int gpio : strip_) {
    if (!pins_.output || !pins_.output[gpio]) continue;
    std::string name = " gpio" + std::to_string(gpio) + " ";
    int columns = (int)name.size() + 1;
    if (used + columns > width_ - 1) break;
    strip += name + brightness(gpio);
    used += columns;
  }
  rows.push_back(strip);
  return rows;
}

// Lit or dark as the frame shows it; a PWM as the quarter of the time it
// is high.
const char *TermView::brightness(int gpio) const {
  if (!pins_.pwm || !pins_.pwm[gpio].on()) return level_shown_[gpio] ? "●" : "○";
  uint64_t high = pins_.pwm[gpio].high_ns, period = pins::pwm_period_ns;
  return high * 8 < period * 3 ? "◔" : high * 8 < period * 5 ? "◑" : "◕";
}

// The rows that changed, in writes of their own, each of which first makes
// the room and at its end gives the text its cursor back.
void TermView::draw(uint64_t at_ns, bool over_frame) {
  // A frame that shows a pin otherwise than it stands is followed by one
  // that shows it as it stands, changed or not.
  dirty_ = false;
  if (over_frame) {
    dirty_ = !levels_.frame(at_ns, level_shown_);
  } else {
    for (int gpio = 0; gpio < pins::gpio_count; ++gpio)
      level_shown_[gpio] = pins_.output && pins_.output[gpio] && pins_.level[gpio];
    levels_.restart(at_ns);
  }
  last_draw_ns_ = wall_ns();
  if (!on_screen_) return;
  std::vector<std::string> rows = render();
  bool afresh = shown_.size() != rows.size();
  std::string part;
  auto flush = [&] {
    if (!part.empty()) put(fd_, make_room() + part + "\0338");
    part.clear();
  };
  for (size_t i = 0; i < rows.size(); ++i) {
    if (!afresh && shown_[i] == rows[i]) continue;
    std::string row = above_last_row((int)(rows.size() - i)) + rows[i] + "\033[K";
    if (part.size() + row.size() > max_write - 64) flush();
    part += row;
  }
  if (afresh) part += above_last_row(0) + "\033[K";
  flush();
  shown_ = rows;
}

}  // namespace vexo::sim
