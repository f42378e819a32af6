// The runner: the process entry of every sketch.
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include "vexoduino.h"

#include "bus/board_bus.h"
#include "devices/settings.h"
#include "linux_board/linux_board.h"
#include "runner/config.h"
#include "runtime/board.h"
#include "runtime/clock.h"
#include "runtime/lifecycle.h"
#include "runtime/log.h"
#include "runtime/run_observer.h"
#include "runtime/sketch_call.h"
#include "runtime/trace.h"
#include "sim/png_writer.h"
#include "sim/sim_board.h"
#include "sim/term_view.h"
#include "sim/vcd.h"
#include "web/web_view.h"

extern char **environ;

using namespace vexo;

namespace {

std::unique_ptr<Board> the_board;
sim::SimBoard *simulated = nullptr;  // the_board, when it is the simulated one

[[noreturn]] void configuration_error(const std::string &message) {
  log_line("%s", message.c_str());
  exit(2);
}

bool wants_view(Config::View view) {
  if (view == Config::View::automatic) return isatty(STDERR_FILENO);
  return view == Config::View::term;
}

// What the user watches the simulated board with.
void watch_sim_board(sim::SimBoard &board, const Config &config) {
  if (!config.vcd.empty()) {
    auto vcd = std::make_unique<sim::VcdWriter>();
    if (!vcd->open(config.vcd.c_str()))
      configuration_error("VEXO_VCD=\"" + config.vcd + "\": the file cannot be written");
    board.watch(std::move(vcd));
  }
  if (!config.png.empty()) {
    std::string name = "VEXO_PNG=\"" + config.png + "\"";
    // The blank panel, which also proves the path can be written.
    if (!sim::write_png(config.png.c_str(), *board.panel(), config.png_scale))
      configuration_error(name + ": the file cannot be written");
    board.watch(std::make_unique<sim::PngWriter>(config.png, config.png_scale, name));
  }
  if (wants_view(config.view)) board.watch(std::make_unique<sim::TermView>());
  if (config.web) {
    web::WebView::Options options;
    options.host = config.web_host;
    options.port = config.web_port;
    options.png_scale = config.png_scale;
    options.real_clock = !config.virtual_clock;
    std::string error;
    std::unique_ptr<web::WebView> view = web::WebView::start(options, *board.panel(), &error);
    if (!view)
      configuration_error("VEXO_WEB=\"" + config.web_host + ":" + std::to_string(config.web_port) + "\": " + error);
    board.drive_from(view.get());
    board.watch(std::move(view));
  }
}

std::unique_ptr<Board> make_sim_board(const Config &config) {
  sim::SimBoard::Settings settings;
  settings.panel = config.oled;
  settings.panel_address = config.oled_addr;
  settings.sensor_address = config.sht2x_addr;
  settings.readings = config.sht2x;
  std::string error;
  std::unique_ptr<sim::SimBoard> board = sim::SimBoard::make(settings, &error);
  if (!board) configuration_error(error);
  watch_sim_board(*board, config);
  simulated = board.get();
  set_run_observer(simulated);
  return board;
}

std::unique_ptr<Board> make_linux_board(const Config &config) {
  linux_board::Settings settings;
  settings.gpiochip = config.gpiochip;
  settings.i2c_bus = config.i2c_bus;
  return linux_board::make(settings);
}

// The drivers and the bus are told where the devices are and how to drive them.
void set_up_drivers(const Config &config) {
  bus::set_clock_hz(config.i2c_hz);
  devices::OledSettings oled;
  oled.address = config.oled_addr;
  oled.controller = config.oled;
  oled.push_full = config.push_full;
  devices::set_oled_settings(oled);
  devices::Sht2xSettings sht2x;
  sht2x.address = config.sht2x_addr;
  devices::set_sht2x_settings(sht2x);
}

void make_board(const Config &config) {
  bool on_linux = config.board == Config::Board::linux_board ||
                  (config.board == Config::Board::automatic && linux_board::is_raspberry_pi());
  if (on_linux && config.web)
    log_line("the web view shows the simulated board only: VEXO_VIEW=web and VEXO_WEB are ignored");
  the_board = on_linux ? make_linux_board(config) : make_sim_board(config);
  set_board(the_board.get());
}

void open_outputs(const Config &config) {
  if (!config.trace.empty() && !trace::open(config.trace.c_str()))
    configuration_error("VEXO_TRACE=\"" + config.trace + "\": the file cannot be written");
  if (!config.i2c_log.empty() && !bus::open_log(config.i2c_log.c_str()))
    configuration_error("VEXO_I2C_LOG=\"" + config.i2c_log + "\": the file cannot be written");
}

void finish_board() {
  if (simulated) simulated->finish();
}

// A program started with stdin, stdout or stderr closed would hand that
// number to the first file it opens, and the sketch's printf would land in
// the trace. Each closed one is held by /dev/null opened the other way
// round, so that using it still fails with EBADF, as it would closed.
void hold_closed_standard_streams() {
  for (int fd = 0; fd <= 2; ++fd)
    if (fcntl(fd, F_GETFD) == -1 && errno == EBADF)
      open("/dev/null", fd == STDIN_FILENO ? O_WRONLY : O_RDONLY);  // the lowest free number: fd
}

// setup and loop are traced as the runner calls them; the trace line is
// library work, as in a call the sketch makes.
void traced_entry(const char *name) { SketchCall traced(name); }

}  // namespace

int main(int argc, char **argv) {
  hold_closed_standard_streams();
  lu_argc = argc;
  lu_argv = argv;

  ConfigResult parsed = parse_config(environ);
  for (const std::string &warning : parsed.warnings) log_line("warning: %s", warning.c_str());
  if (!parsed.error.empty()) configuration_error(parsed.error);
  const Config &config = parsed.config;

  // Each line leaves whole as soon as it ends, on a terminal, a pipe or a
  // file alike: a sketch that only ever ends by a signal loses nothing.
  setvbuf(stdout, nullptr, _IOLBF, 0);

  clock::start(config.virtual_clock, config.has_run_ms ? config.run_ms * 1000000u : clock::no_limit);
  // Before any file is opened, so that a signal finds each one finished.
  lifecycle::at_finish(trace::finish);
  lifecycle::at_finish(bus::finish_log);
  lifecycle::at_finish(finish_board);
  lifecycle::install();
  open_outputs(config);
  set_up_drivers(config);
  make_board(config);

  traced_entry("setup");
  setup();
  for (uint64_t passes = 0;; ++passes) {
    if (config.has_run_passes && passes >= config.run_passes) lifecycle::end_run();
    traced_entry("loop");
    loop();
  }
}
