#include "runner/config.h"

#include <inttypes.h>
#include <stdio.h>
#include <string.h>

#include "runner/nearest_name.h"
#include "runtime/log.h"

namespace vexo {
namespace {

// How a value fits its setting: a number out of its range says which way.
struct Fit {
  enum Kind { ok, unusable, out_of_range } kind;
  std::string why;  // for out_of_range: "too large (at most 16)"
};

Fit fit(bool usable) { return {usable ? Fit::ok : Fit::unusable, ""}; }

std::string bound_text(uint64_t bound, bool hex) {
  char text[32];
  snprintf(text, sizeof text, hex ? "0x%02" PRIX64 : "%" PRIu64, bound);
  return text;
}

struct Setting {
  const char *name;
  const char *accepted;  // for the error message
  // Stores the value, or says why it cannot be used.
  Fit (*apply)(Config &config, const std::string &value);
};

// A whole number in decimal, or in hex after "0x" where hex is allowed
// (I2C addresses): a leading 0 is no octal.
Fit parse_number(const std::string &text, bool hex, uint64_t min, uint64_t max, uint64_t *out) {
  unsigned base = 10;
  size_t at = 0;
  if (hex && text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    base = 16;
    at = 2;
  }
  if (at == text.size()) return fit(false);
  uint64_t value = 0;
  bool overflow = false;
  for (; at < text.size(); ++at) {
    char c = text[at];
    unsigned digit;
    if (c >= '0' && c <= '9') digit = (unsigned)(c - '0');
    else if (base == 16 && c >= 'a' && c <= 'f') digit = (unsigned)(c - 'a' + 10);
    else if (base == 16 && c >= 'A' && c <= 'F') digit = (unsigned)(c - 'A' + 10);
    else return fit(false);
    if (value > (UINT64_MAX - digit) / base) overflow = true;
    else value = value * base + digit;
  }
  if (overflow || value > max) return {Fit::out_of_range, "too large (at most " + bound_text(max, hex) + ")"};
  if (value < min) return {Fit::out_of_range, "too small (at least " + bound_text(min, hex) + ")"};
  *out = value;
  return fit(true);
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
  if (parse_number(port, false, 0, 65535, &n).kind != Fit::ok) return false;
  config.web_host = host;
  config.web_port = (int)n;
  return true;
}

template <typename T>
Fit number(T &field, const std::string &value, uint64_t min, uint64_t max, bool hex = false) {
  uint64_t n;
  Fit f = parse_number(value, hex, min, max, &n);
  if (f.kind == Fit::ok) field = (T)n;
  return f;
}

template <typename T>
Fit address(T &field, const std::string &value) { return number(field, value, 0x08, 0x77, true); }

Fit path(std::string &field, const std::string &value) {
  field = value;
  return fit(!value.empty());
}

constexpr uint64_t max_run_passes = UINT64_MAX / 2, max_run_ms = UINT64_MAX / 2000000;

const Setting settings[] = {
    {"VEXO_BOARD", "auto, sim or linux",
     [](Config &c, const std::string &v) {
       if (v == "auto") c.board = Config::Board::automatic;
       else if (v == "sim") c.board = Config::Board::sim;
       else if (v == "linux") c.board = Config::Board::linux_board;
       else return fit(false);
       return fit(true);
     }},
    {"VEXO_CLOCK", "real or virtual",
     [](Config &c, const std::string &v) {
       c.virtual_clock = v == "virtual";
       return fit(v == "real" || v == "virtual");
     }},
    {"VEXO_RUN_PASSES", "a whole number of passes",
     [](Config &c, const std::string &v) {
       Fit f = number(c.run_passes, v, 0, max_run_passes);
       c.has_run_passes = f.kind == Fit::ok;
       return f;
     }},
    {"VEXO_RUN_MS", "a whole number of milliseconds",
     [](Config &c, const std::string &v) {
       Fit f = number(c.run_ms, v, 0, max_run_ms);
       c.has_run_ms = f.kind == Fit::ok;
       return f;
     }},
    {"VEXO_VIEW", "auto, term, web or none",
     [](Config &c, const std::string &v) {
       if (v == "auto") c.view = Config::View::automatic;
       else if (v == "term") c.view = Config::View::term;
       else if (v == "web") c.view = Config::View::web;
       else if (v == "none") c.view = Config::View::none;
       else return fit(false);
       c.web = c.web || c.view == Config::View::web;
       return fit(true);
     }},
    {"VEXO_WEB", "[host:]port, a port from 0 (any free one) to 65535",
     [](Config &c, const std::string &v) { return fit(c.web = web_address(c, v)); }},
    {"VEXO_VCD", "a file path", [](Config &c, const std::string &v) { return path(c.vcd, v); }},
    {"VEXO_TRACE", "a file path", [](Config &c, const std::string &v) { return path(c.trace, v); }},
    {"VEXO_I2C_LOG", "a file path", [](Config &c, const std::string &v) { return path(c.i2c_log, v); }},
    {"VEXO_PNG", "a file path", [](Config &c, const std::string &v) { return path(c.png, v); }},
    {"VEXO_PNG_SCALE", "a whole number from 1 to 16",
     [](Config &c, const std::string &v) { return number(c.png_scale, v, 1, 16); }},
    {"VEXO_GIF", "a file path", [](Config &c, const std::string &v) { return path(c.gif, v); }},
    {"VEXO_GIF_SCALE", "a whole number from 1 to 16",
     [](Config &c, const std::string &v) { return number(c.gif_scale, v, 1, 16); }},
    {"VEXO_I2C_HZ", "a bus clock in Hz from 1000 to 3400000",
     [](Config &c, const std::string &v) { return number(c.i2c_hz, v, 1000, 3400000); }},
    {"VEXO_PUSH", "diff or full",
     [](Config &c, const std::string &v) {
       c.push_full = v == "full";
       return fit(v == "diff" || v == "full");
     }},
    {"VEXO_SHT2X", "a reading list (rh,t;nack;crc) or @FILE",
     [](Config &c, const std::string &v) { return path(c.sht2x, v); }},
    {"VEXO_INPUTS", "input changes (<ms>:<gpio>=<level>;...) or @FILE",
     [](Config &c, const std::string &v) { return path(c.inputs, v); }},
    {"VEXO_SHT2X_ADDR", "a 7-bit I2C address from 0x08 to 0x77",
     [](Config &c, const std::string &v) { return address(c.sht2x_addr, v); }},
    {"VEXO_OLED_ADDR", "a 7-bit I2C address from 0x08 to 0x77",
     [](Config &c, const std::string &v) { return address(c.oled_addr, v); }},
    {"VEXO_OLED", "ssd1306 or sh1106",
     [](Config &c, const std::string &v) {
       if (v == "ssd1306") c.oled = ssd1306::Controller::ssd1306;
       else if (v == "sh1106") c.oled = ssd1306::Controller::sh1106;
       else return fit(false);
       return fit(true);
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
      if (strcmp(name.c_str(), s.name) == 0) setting = &s;
    if (!setting) {
      std::vector<const char *> known;
      for (const Setting &s : settings) known.push_back(s.name);
      std::string near = nearest_name(name, known);
      result.warnings.push_back("unknown setting " + name + " ignored" +
                                (near.empty() ? "" : " (did you mean " + near + "?)"));
      continue;
    }
    Fit f = setting->apply(result.config, value);
    if (f.kind == Fit::ok || !result.error.empty()) continue;
    result.error = name + "=" + quoted_value(value) + " cannot be used: " +
                   (f.kind == Fit::out_of_range ? f.why : std::string("expected ") + setting->accepted);
  }
  if (result.config.i2c_hz > Config::i2c_fast_mode_hz)
    result.warnings.push_back("VEXO_I2C_HZ=" + std::to_string(result.config.i2c_hz) +
                              " is above 400000: the panels and the SHT2x are specified to 400 kHz");
  return result;
}

void configuration_error(const std::string &message) {
  log_line("%s", message.c_str());
  exit(2);
}

}  // namespace vexo
