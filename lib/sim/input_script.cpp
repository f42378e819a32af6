#include "sim/input_script.h"

#include <stdio.h>

#include "pins/pins.h"

namespace vexo::sim {
namespace {

const char accepted[] =
    "expected <ms>:<gpio>=<0 or 1> (board time in milliseconds, in order; GPIO 0 to 27), separated by ';', "
    "or @FILE with one of them a line";

constexpr size_t max_file_bytes = 1 << 20;
constexpr uint64_t max_ms = UINT64_MAX / 2000000;  // as VEXO_RUN_MS

std::string trimmed(const std::string &text) {
  const char *blanks = " \t\r";
  size_t first = text.find_first_not_of(blanks);
  if (first == std::string::npos) return "";
  return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

// Decimal digits only, at most max.
bool whole_number(const std::string &text, uint64_t max, uint64_t *value) {
  if (text.empty() || text.size() > 20) return false;
  uint64_t n = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    uint64_t digit = (uint64_t)(c - '0');
    if (digit > max || n > (max - digit) / 10) return false;
    n = n * 10 + digit;
  }
  *value = n;
  return true;
}

bool parse_entry(const std::string &entry, InputChange *change) {
  size_t colon = entry.find(':'), equals = entry.find('=');
  if (colon == std::string::npos || equals == std::string::npos || equals < colon) return false;
  uint64_t ms, gpio, level;
  if (!whole_number(trimmed(entry.substr(0, colon)), max_ms, &ms) ||
      !whole_number(trimmed(entry.substr(colon + 1, equals - colon - 1)), pins::gpio_count - 1, &gpio) ||
      !whole_number(trimmed(entry.substr(equals + 1)), 1, &level))
    return false;
  *change = {ms * 1000000, (int)gpio, level == 1};
  return true;
}

// The file's text; false when it cannot be read or is too large for a script.
bool read_file(const std::string &path, std::string *text, std::string *why) {
  FILE *file = fopen(path.c_str(), "r");
  if (!file) {
    *why = "the file cannot be read";
    return false;
  }
  char chunk[4096];
  size_t n;
  while ((n = fread(chunk, 1, sizeof chunk, file)) > 0 && text->size() <= max_file_bytes) text->append(chunk, n);
  bool ok = !ferror(file);
  fclose(file);
  if (!ok) *why = "the file cannot be read";
  else if (text->size() > max_file_bytes) *why = "the file is larger than 1 MiB";
  return ok && text->size() <= max_file_bytes;
}

}  // namespace

bool parse_input_script(const std::string &setting, std::vector<InputChange> *changes, std::string *error) {
  std::string cannot = "VEXO_INPUTS=\"" + setting + "\" cannot be used: ";
  bool from_file = !setting.empty() && setting[0] == '@';
  std::string list, why;
  if (from_file && !read_file(setting.substr(1), &list, &why)) {
    *error = cannot + why;
    return false;
  }
  if (!from_file) list = setting;

  const char separator = from_file ? '\n' : ';';
  changes->clear();
  size_t line = 0;
  for (size_t start = 0; start <= list.size(); ++line) {
    size_t end = list.find(separator, start);
    if (end == std::string::npos) end = list.size();
    std::string entry = trimmed(list.substr(start, end - start));
    start = end + 1;
    if (entry.empty()) continue;  // a blank line, a trailing ';'
    InputChange change;
    std::string where = from_file ? "line " + std::to_string(line + 1) + ", " : "";
    if (!parse_entry(entry, &change)) {
      *error = cannot + where + "\"" + entry + "\" is not an input change; " + accepted;
      return false;
    }
    if (!changes->empty() && change.at_ns < changes->back().at_ns) {
      *error = cannot + where + "\"" + entry + "\" comes before the entry ahead of it; " + accepted;
      return false;
    }
    changes->push_back(change);
  }
  return true;
}

}  // namespace vexo::sim
