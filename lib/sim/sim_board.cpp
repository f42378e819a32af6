#include "sim/sim_board.h"

#include "runtime/clock.h"
#include "runtime/log.h"

namespace vexo::sim {

std::unique_ptr<SimBoard> SimBoard::make(const Config &config, bool view, std::string *error) {
  std::unique_ptr<SimBoard> board(new SimBoard);
  board->panel_ = make_panel(config.oled, &board->panel_view_);
  if (board->panel_) board->bus_.attach(config.oled_addr, board->panel_.get());
  board->sensor_ = make_sensor(config.sht2x, error);
  if (!error->empty()) return nullptr;
  if (board->sensor_) board->bus_.attach(config.sht2x_addr, board->sensor_.get());

  if (!config.vcd.empty() && !board->vcd_.open(config.vcd.c_str())) {
    *error = "VEXO_VCD=\"" + config.vcd + "\": the file cannot be written";
    return nullptr;
  }
  if (!config.png.empty()) {
    board->png_path_ = config.png;
    board->png_scale_ = config.png_scale;
    // The blank panel, which also proves the path can be written.
    if (board->panel_view_ && !write_png(config.png.c_str(), *board->panel_view_, config.png_scale)) {
      *error = "VEXO_PNG=\"" + config.png + "\": the file cannot be written";
      return nullptr;
    }
  }
  if (view) {
    TermView::Pins pins = {pins::gpio_count, board->output_, board->level_};
    board->view_.reset(new TermView(pins, board->panel_view_));
  }
  return board;
}

void SimBoard::pin_mode(int gpio, int mode) {
  if (output_[gpio] && mode == 1) return;  // keeps its level
  output_[gpio] = mode == 1;
  level_[gpio] = false;  // a new output starts low; an input reads low
  vcd_.change(clock::now_us(), gpio, output_[gpio] ? '0' : 'z');
  if (view_) view_->pins_changed();
}

void SimBoard::pin_write(int gpio, bool high) {
  if (level_[gpio] == high) return;
  level_[gpio] = high;
  vcd_.change(clock::now_us(), gpio, high ? '1' : '0');
  if (view_) view_->pins_changed();
}

bool SimBoard::pin_read(int gpio) { return level_[gpio]; }

void SimBoard::panel_pushed() {
  if (view_) view_->panel_changed();
  if (png_path_.empty() || !panel_view_) return;
  if (!write_png(png_path_.c_str(), *panel_view_, png_scale_) && !png_failed_) {
    png_failed_ = true;
    log_line("VEXO_PNG=\"%s\": the picture of the panel could not be written", png_path_.c_str());
  }
}

void SimBoard::before_sleep(uint64_t ns) {
  if (view_) view_->before_sleep(ns, !clock::is_virtual());
}

void SimBoard::finish() {
  vcd_.finish(clock::now_us());
  if (view_) view_->finish();
}

}  // namespace vexo::sim
