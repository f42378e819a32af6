// The VEXO_ settings, read once from the environment before setup(). The
// runner maps them onto the boards and drivers, which know nothing of them.
// A value is checked here as text; what can only be checked against the
// world (a file, an address, a device) is checked in runner/preflight.cpp,
// before anything is opened.
#ifndef VEXO_RUNNER_CONFIG_H
#define VEXO_RUNNER_CONFIG_H

#include <stdint.h>

#include <string>
#include <vector>

#include "datasheets/ssd1306.h"

namespace vexo {

struct Config {
  enum class Board { automatic, sim, linux_board };
  enum class View { automatic, term, web, none };

  Board board = Board::automatic;
  bool virtual_clock = false;
  bool has_run_passes = false;
  uint64_t run_passes = 0;
  bool has_run_ms = false;
  uint64_t run_ms = 0;
  View view = View::automatic;
  bool web = false;  // the web view, by VEXO_VIEW=web or VEXO_WEB
  std::string web_host = "127.0.0.1";
  int web_port = 0;  // 0: any free port
  std::string vcd, trace, i2c_log, png, gif;  // output files, empty when off
  unsigned png_scale = 1, gif_scale = 1;
  uint32_t i2c_hz = 100000;
  static constexpr uint32_t i2c_fast_mode_hz = 400000;  // what the panels and the SHT2x are specified to
  bool push_full = false;
  std::string sht2x;  // the scripted readings, as given
  std::string inputs; // the scripted input levels, as given
  uint8_t sht2x_addr = 0x40;
  uint8_t oled_addr = 0x3C;
  ssd1306::Controller oled = ssd1306::Controller::ssd1306;
  std::string gpiochip, i2c_bus;  // device paths, empty for the defaults
};

struct ConfigResult {
  Config config;
  std::string error;                  // non-empty: the configuration cannot be used
  std::vector<std::string> warnings;  // unknown VEXO_ names, values past what the kit is made for
};

// Reads environ-style "NAME=value" strings; only VEXO_ names are looked at.
ConfigResult parse_config(char *const *environment);

// A setting that cannot be used: says so in one line, exit status 2.
[[noreturn]] void configuration_error(const std::string &message);

}  // namespace vexo

#endif
