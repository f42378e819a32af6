// The VEXO_ settings from any environment: parsing never fails outright,
// and what it accepts is within the ranges the rest of the library counts
// on; what it refuses is named in a message.
//
// Input: environment entries separated by line feeds. An entry that starts
// with a byte below 0x20 has it replaced by "<a known setting name>=", so
// the values of every setting get fuzzed, not only their names.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <memory>
#include <string>
#include <vector>

#include "runner/config.h"

using namespace vexo;

namespace {

const char *const names[] = {
    "VEXO_BOARD",      "VEXO_CLOCK",   "VEXO_RUN_PASSES", "VEXO_RUN_MS", "VEXO_VIEW",       "VEXO_VCD",
    "VEXO_TRACE",      "VEXO_I2C_LOG", "VEXO_PNG",        "VEXO_PNG_SCALE", "VEXO_I2C_HZ", "VEXO_PUSH",
    "VEXO_SHT2X",      "VEXO_SHT2X_ADDR", "VEXO_OLED_ADDR", "VEXO_OLED", "VEXO_GPIOCHIP",  "VEXO_I2C_BUS",
    "VEXO_GIF",        "VEXO_GIF_SCALE", "VEXO_WEB",
};
constexpr size_t name_count = sizeof names / sizeof names[0];

bool starts_with(const std::string &text, const char *prefix) { return text.compare(0, strlen(prefix), prefix) == 0; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::vector<std::unique_ptr<char[]>> entries;
  for (size_t start = 0; start <= size;) {
    size_t end = start;
    while (end < size && data[end] != '\n') ++end;
    std::string entry((const char *)data + start, end - start);
    if (!entry.empty() && (unsigned char)entry[0] < 0x20)
      entry = std::string(names[(unsigned char)entry[0] % name_count]) + "=" + entry.substr(1);
    // Each entry a block of its exact size, as the environment would hold it.
    entries.emplace_back(new char[entry.size() + 1]);
    memcpy(entries.back().get(), entry.c_str(), entry.size() + 1);
    start = end + 1;
  }
  std::vector<char *> environment;
  for (auto &e : entries) environment.push_back(e.get());
  environment.push_back(nullptr);

  ConfigResult result = parse_config(environment.data());
  // The only warnings: a name the library does not know, and a bus clock
  // beyond what the parts are specified for.
  for (const std::string &warning : result.warnings) {
    bool fast = starts_with(warning, "VEXO_I2C_HZ=") && result.config.i2c_hz > Config::i2c_fast_mode_hz;
    if (!starts_with(warning, "unknown setting VEXO_") && !fast) abort();
  }
  if (!result.error.empty()) {
    bool says_why = false;
    for (const char *why : {"cannot be used: expected ", "cannot be used: too large (at most ",
                            "cannot be used: too small (at least "})
      says_why = says_why || result.error.find(why) != std::string::npos;
    if (!starts_with(result.error, "VEXO_") || !says_why) abort();
    return 0;
  }
  const Config &c = result.config;
  if (c.png_scale < 1 || c.png_scale > 16 || c.gif_scale < 1 || c.gif_scale > 16) abort();
  if (c.i2c_hz < 1000 || c.i2c_hz > 3400000) abort();
  if (c.sht2x_addr < 0x08 || c.sht2x_addr > 0x77 || c.oled_addr < 0x08 || c.oled_addr > 0x77) abort();
  // The runner turns the limit into nanoseconds of board time.
  if (c.has_run_ms && c.run_ms > UINT64_MAX / 1000000) abort();
  return 0;
}
