#include "sim/sim_board.h"

#include "runtime/clock.h"
#include "runtime/log.h"

namespace vexo::sim {

std::unique_ptr<SimBoard> SimBoard::make(const Config &config, bool view, std::string *error) {
  std::unique_ptr<SimBoard> board(new SimBoard);
  board->panel_ = make_panel(config.oled, &board->panel_view_);
  if (board->panel_) board->bus_.attach(config.oled_addr, board->panel_.get());
  Sht2xEmulator *sensor = nullptr;
  board->sensor_ = make_sensor(config.sht2x, error, &sensor);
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
  if (config.web) {
    web::WebView::Options options;
    options.host = config.web_host;
    options.port = config.web_port;
    options.png_scale = config.png_scale;
    options.real_clock = !config.virtual_clock;
    std::string why;
    board->web_ = web::WebView::start(options, board->panel_view_, &why);
    if (!board->web_) {
      *error = "VEXO_WEB=\"" + config.web_host + ":" + std::to_string(config.web_port) + "\": " + why;
      return nullptr;
    }
    if (sensor) sensor->set_tap(board->web_.get());
  }
  return board;
}

void SimBoard::pin_mode(int gpio, int mode) {
  output_[gpio] = mode == 1;
  level_[gpio] = false;  // a new output starts low; an input reads low
  vcd_.change(clock::now_us(), gpio, output_[gpio] ? '0' : 'z');
  if (view_) view_->pins_changed();
  if (web_) web_->pin_changed(gpio, output_[gpio], level_[gpio]);
}

void SimBoard::pin_write(int gpio, bool high) {
  if (level_[gpio] == high) return;
  level_[gpio] = high;
  vcd_.change(clock::now_us(), gpio, high ? '1' : '0');
  if (view_) view_->pins_changed();
  if (web_) web_->pin_changed(gpio, true, high);
}

// An input reads what the web view's user drives it to, else low.
bool SimBoard::pin_read(int gpio) {
  if (!output_[gpio] && web_) return web_->input_level(gpio);
  return level_[gpio];
}

void SimBoard::panel_pushed() {
  if (view_) view_->panel_changed();
  if (web_) web_->panel_pushed();
  if (png_path_.empty() || !panel_view_) return;
  if (!write_png(png_path_.c_str(), *panel_view_, png_scale_) && !png_failed_) {
    png_failed_ = true;
    log_line("VEXO_PNG=\"%s\": the picture of the panel could not be written", png_path_.c_str());
  }
}

void SimBoard::before_sleep(uint64_t ns) {
  if (view_) view_->before_sleep(ns, !clock::is_virtual());
  if (web_) web_->before_sleep();
}

void SimBoard::finish() {
  vcd_.finish(clock::now_us());
  if (view_) view_->finish();
  if (web_) web_->finish();
}

}  // namespace vexo::sim
