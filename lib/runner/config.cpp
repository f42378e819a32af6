#include "runner/config.h"

#include <errno.h>
#include <stdlib.h>
#include <string.h>

#include "runtime/log.h"

namespace vexo {
namespace {

// A whole unsigned number in [min, max], decimal or 0x hex.
bool parse_number(const std::string &text, uint64_t min, uint64_t max, uint64_t *out) {
  if (text.empty() || text[0] == '-' || text[0] == '+' || text[0] == ' ') return false;
  errno = 0;
  char *end = nullptr;
  unsigned long long value = strtoull(text.c_str(), &end, 0);
  if (errno != 0 || *end != '\0' || value < min || value > max) return false;
  *out = value;
  return true;
}

// "[host:]port", the host an IPv4 address, a name, or an IPv6 address in
// brackets.
bool web_address(Config &config, const std::string &value) {
  std::string host = config.web_host, port = value;
  size_t colon = value.rfind(':');
  if (colon != std::string::npos) {
    host = value.substr(0, colon);
    port = value.substr(colon + 1);
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    else if (host.find_first_of("[]:") != std::string::npos) return false;
    if (host.empty()) return false;
  }
  uint64_t n;
  if (port.empty() || port.find_first_not_of("0123456789") != std::string::npos ||
      !parse_number(port, 0, 65535, &n))
    return false;
  config.web_host = host;
  config.web_port = (int)n;
  return true;
}

struct Setting {
  const char *name;
  const char *accepted;  // for the error message
  // Stores the value; false when it cannot be used.
  bool (*apply)(Config &config, const std::string &value);
};

bool path(std::string &field, const std::string &value) {
  field = value;
  return !value.empty();
}

template <typename T>
bool number(T &field, const std::string &value, uint64_t min, uint64_t max) {
  uint64_t n;
  if (!parse_number(value, min, max, &n)) return false;
  field = (T)n;
  return true;
}

const Setting settings[] = {
    {"VEXO_BOARD", "auto, sim or linux",
     [](Config &c, const std::string &v) {
       if (v == "auto") c.board = Config::Board::automatic;
       else if (v == "sim") c.board = Config::Board::sim;
       else if (v == "linux") c.board = Config::Board::linux_board;
       else return false;
       return true;
     }},
    {"VEXO_CLOCK", "real or virtual",
     [](Config &c, const std::string &v) {
       if (v != "real" && v != "virtual") return false;
       c.virtual_clock = v == "virtual";
       return true;
     }},
    {"VEXO_RUN_PASSES", "a whole number of passes",
     [](Config &c, const std::string &v) {
       return c.has_run_passes = number(c.run_passes, v, 0, UINT64_MAX / 2);
     }},
    {"VEXO_RUN_MS", "a whole number of milliseconds",
     [](Config &c, const std::string &v) {
       return c.has_run_ms = number(c.run_ms, v, 0, UINT64_MAX / 2000000);
     }},
    {"VEXO_VIEW", "auto, term, web or none",
     [](Config &c, const std::string &v) {
       if (v == "auto") c.view = Config::View::automatic;
       else if (v == "term") c.view = Config::View::term;
       else if (v == "web") c.view = Config::View::web;
       else if (v == "none") c.view = Config::View::none;
       else return false;
       c.web = c.web || c.view == Config::View::web;
       return true;
     }},
    {"VEXO_WEB", "[host:]port, a port from 0 (any free one) to 65535",
     [](Config &c, const std::string &v) { return c.web = web_address(c, v); }},
    {"VEXO_VCD", "a file path", [](Config &c, const std::string &v) { return path(c.vcd, v); }},
    {"VEXO_TRACE", "a file path", [](Config &c, const std::string &v) { return path(c.trace, v); }},
    {"VEXO_I2C_LOG", "a file path", [](Config &c, const std::string &v) { return path(c.i2c_log, v); }},
    {"VEXO_PNG", "a file path", [](Config &c, const std::string &v) { return path(c.png, v); }},
    {"VEXO_PNG_SCALE", "a whole number from 1 to 16",
     [](Config &c, const std::string &v) { return number(c.png_scale, v, 1, 16); }},
    {"VEXO_I2C_HZ", "a bus clock in Hz from 1000 to 3400000",
     [](Config &c, const std::string &v) { return number(c.i2c_hz, v, 1000, 3400000); }},
    {"VEXO_PUSH", "diff or full",
     [](Config &c, const std::string &v) {
       if (v != "diff" && v != "full") return false;
       c.push_full = v == "full";
       return true;
     }},
    {"VEXO_SHT2X", "a reading list (rh,t;nack;crc) or @FILE",
     [](Config &c, const std::string &v) { return path(c.sht2x, v); }},
    {"VEXO_SHT2X_ADDR", "a 7-bit I2C address from 0x08 to 0x77",
     [](Config &c, const std::string &v) { return number(c.sht2x_addr, v, 0x08, 0x77); }},
    {"VEXO_OLED_ADDR", "a 7-bit I2C address from 0x08 to 0x77",
     [](Config &c, const std::string &v) { return number(c.oled_addr, v, 0x08, 0x77); }},
    {"VEXO_OLED", "ssd1306 or sh1106",
     [](Config &c, const std::string &v) {
       if (v == "ssd1306") c.oled = ssd1306::Controller::ssd1306;
       else if (v == "sh1106") c.oled = ssd1306::Controller::sh1106;
       else return false;
       return true;
     }},
    {"VEXO_GPIOCHIP", "a device path", [](Config &c, const std::string &v) { return path(c.gpiochip, v); }},
    {"VEXO_I2C_BUS", "a device path", [](Config &c, const std::string &v) { return path(c.i2c_bus, v); }},
};

}  // namespace

ConfigResult parse_config(char *const *environment) {
  ConfigResult result;
  for (char *const *entry = environment; entry && *entry; ++entry) {
    if (strncmp(*entry, "VEXO_", 5) != 0) continue;
    const char *equals = strchr(*entry, '=');
    if (!equals) continue;
    std::string name(*entry, equals - *entry), value(equals + 1);
    const Setting *setting = nullptr;
    for (const Setting &s : settings)
      if (name == s.name) setting = &s;
    if (!setting) {
      result.warnings.push_back("unknown setting " + name + " ignored");
      continue;
    }
    if (!setting->apply(result.config, value) && result.error.empty())
      result.error = name + "=\"" + value + "\" cannot be used: expected " + setting->accepted;
  }
  return result;
}

void configuration_error(const std::string &message) {
  log_line("%s", message.c_str());
  exit(2);
}

}  // namespace vexo
