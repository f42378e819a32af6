// The board the sketch runs on, its devices and what watches them, made
// from the settings.
#include "runner/boards.h"

#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "bus/board_bus.h"
#include "devices/settings.h"
#include "linux_board/linux_board.h"
#include "runner/web_module.h"
#include "runtime/clock.h"
#include "runtime/log.h"
#include "runtime/output_file.h"
#include "sim/gif_writer.h"
#include "sim/picture_libraries.h"
#include "sim/png_writer.h"
#include "sim/sim_board.h"
#include "sim/term_view.h"
#include "sim/terminfo.h"
#include "sim/vcd.h"
#include "sim/watched_board.h"

namespace vexo::runner {
namespace {

// auto: stderr is a terminal; term: always. Then the terminal's terminfo
// entry must have what the view needs, or one line says what it lacks.
// Nothing of terminfo is loaded for a run that can have no view.
bool wants_view(Config::View view) {
  if (view == Config::View::automatic ? !isatty(STDERR_FILENO) : view != Config::View::term) return false;
  std::string lacks = sim::terminal_lacks_for_view();
  if (!lacks.empty()) log_line("%s", lacks.c_str());
  return lacks.empty();
}

// The web view of a board, started (it prints its URL), or the run ends
// with one line saying why it cannot be.
std::unique_ptr<sim::Observer> web_view(const Config &config, const sim::PanelModel &panel, bool read_only,
                                        sim::BoardInputs **inputs) {
  web::ServerOptions options;
  options.host = config.web_host;
  options.port = config.web_port;
  options.png_scale = config.png_scale;
  options.real_clock = !config.virtual_clock;
  options.read_only = read_only;
  std::string error;
  std::unique_ptr<sim::Observer> view = start_web_view(options, panel, inputs, &error);
  if (!view)
    configuration_error("VEXO_WEB=" + quoted_value(config.web_host + ":" + std::to_string(config.web_port)) + ": " + error);
  return view;
}

// What the user watches the simulated board with, live.
void watch_sim_board(sim::SimBoard &board, const Config &config) {
  if (wants_view(config.view)) board.watch(std::make_unique<sim::TermView>(STDERR_FILENO));
  if (config.web) {
    sim::BoardInputs *inputs = nullptr;
    std::unique_ptr<sim::Observer> view = web_view(config, *board.panel(), false, &inputs);
    board.drive_from(inputs);
    board.watch(std::move(view));
  }
}

[[noreturn]] void no_animation(const Config &config) {
  configuration_error("VEXO_GIF=" + quoted_value(config.gif) + ": the animation cannot be started");
}

// The files the simulated board is written to.
void write_sim_board(sim::SimBoard &board, const Config &config) {
  std::string error;
  if (!config.vcd.empty()) {
    auto vcd = std::make_unique<sim::VcdWriter>();
    if (!vcd->open(config.vcd.c_str(), &error)) configuration_error(error);
    board.watch(std::move(vcd));
  }
  if (!config.png.empty()) {
    auto file = std::make_unique<OutputFile>("VEXO_PNG", config.png, OutputFile::Use::replaced);
    if (!file->check()) configuration_error(file->error());
    board.watch(std::make_unique<sim::PngWriter>(std::move(file), config.png_scale));
  }
  if (!config.gif.empty()) {
    auto file = std::make_unique<OutputFile>("VEXO_GIF", config.gif);
    if (!file->open()) configuration_error(file->error());
    auto gif = std::make_unique<sim::GifWriter>();
    if (!gif->open(std::move(file), *board.panel(), config.gif_scale, clock::now_ns())) no_animation(config);
    board.watch(std::move(gif));
  }
}

void use_sim_board(Run &run, const Config &config) {
  sim::SimBoard::Settings settings;
  settings.panel = config.oled;
  settings.panel_address = config.oled_addr;
  settings.sensor_address = config.sht2x_addr;
  settings.readings = config.sht2x;
  settings.inputs = config.inputs;
  std::string error;
  std::unique_ptr<sim::SimBoard> board = sim::SimBoard::make(settings, &error);
  if (!board) configuration_error(error);
  watch_sim_board(*board, config);
  sim::SimBoard *shown = board.get();
  run.use_board(std::move(board), shown);
}

void use_linux_board(Run &run, const Config &config) {
  linux_board::Settings settings;
  settings.gpiochip = config.gpiochip;
  settings.i2c_bus = config.i2c_bus;
  std::unique_ptr<Board> board = linux_board::make(settings);
  if (!config.web) return run.use_board(std::move(board), nullptr);
  // Watched only when the web view is asked for: otherwise every call goes
  // to the kit straight.
  sim::WatchedBoard::Settings watched;
  watched.panel_address = config.oled_addr;
  watched.sensor_address = config.sht2x_addr;
  watched.panel = config.oled;
  auto kit = std::make_unique<sim::WatchedBoard>(std::move(board), watched);
  sim::BoardInputs *inputs = nullptr;
  kit->watch(web_view(config, kit->panel(), true, &inputs));
  sim::WatchedBoard *shown = kit.get();
  run.use_board(std::move(kit), shown);
}

// The pictures and traces are drawn from the simulated board's own models
// of the pins and the panel; the Linux board has none, so a setting for
// them is said once and nothing is written.
void warn_of_sim_outputs(const Config &config) {
  if (!config.vcd.empty()) log_line("the pin trace is of the simulated board only: VEXO_VCD is ignored");
  if (!config.png.empty()) log_line("the panel picture is of the simulated board only: VEXO_PNG is ignored");
  if (!config.gif.empty()) log_line("the panel animation is of the simulated board only: VEXO_GIF is ignored");
  if (!config.inputs.empty()) log_line("the input script is for the simulated board only: VEXO_INPUTS is ignored");
}

}  // namespace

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

void make_board(Run &run, const Config &config) {
  bool on_linux = config.board == Config::Board::linux_board ||
                  (config.board == Config::Board::automatic && linux_board::is_raspberry_pi());
  if (on_linux) warn_of_sim_outputs(config);
  if (on_linux) use_linux_board(run, config);
  else use_sim_board(run, config);
}

void open_outputs(Run &run, const Config &config) {
  auto *simulated = dynamic_cast<sim::SimBoard *>(run.board());
  // giflib is loaded before any file is opened: a run that cannot have it
  // stops with every file as it was, and the files then appear a moment
  // before setup, not a load before it (a long one under emulation).
  if (simulated && !config.gif.empty() && !sim::giflib()) no_animation(config);
  std::string error;
  if (!config.trace.empty() && !run.trace().open(config.trace.c_str(), &error)) configuration_error(error);
  if (!config.i2c_log.empty() && !run.open_bus_log(config.i2c_log.c_str(), &error)) configuration_error(error);
  if (simulated) write_sim_board(*simulated, config);
}

}  // namespace vexo::runner
