/*
 * Turns the setting's text into level changes in board-time order. read_entry_list() gives the
 * entries, parse_entry() cuts each at its colon and equals sign, and whole_number() reads and
 * bounds the three fields. The first bad entry ends the work, with its place and text in *error.
 */
#include "sim/input_script.h"

#include "pins/pins.h"
#include "sim/entry_list.h"

namespace vexo::sim {
namespace {

const char accepted[] =
    "expected <ms>:<gpio>=<0 or 1> (board time in milliseconds, in order; GPIO 0 to 27), separated by ';', "
    "or @FILE with one of them a line";

// Low enough that the conversion to nanoseconds in parse_entry() cannot overflow.
constexpr uint64_t max_ms = UINT64_MAX / 2000000;  // as VEXO_RUN_MS

// Decimal digits only, at most max.
bool whole_number(const std::string &text, uint64_t max, uint64_t *value) {
  if (text.empty() || text.size() > 20) return false;
  uint64_t n = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    uint64_t digit = (uint64_t)(c - '0');
    // Tested before the multiplication, so that n neither passes max nor wraps: with max 27, "28"
    // stops at n = 2, as 2 > (27 - 8) / 10 = 1.
    if (digit > max || n > (max - digit) / 10) return false;
    n = n * 10 + digit;
  }
  *value = n;
  return true;
}

bool parse_entry(const std::string &entry, InputChange *change) {
  size_t colon = entry.find(':'), equals = entry.find('=');
  // With the equals sign first, the length of the middle field would wrap.
  if (colon == std::string::npos || equals == std::string::npos || equals < colon) return false;
  uint64_t ms, gpio, level;
  if (!whole_number(trimmed(entry.substr(0, colon)), max_ms, &ms) ||
      !whole_number(trimmed(entry.substr(colon + 1, equals - colon - 1)), pins::gpio_count - 1, &gpio) ||
      !whole_number(trimmed(entry.substr(equals + 1)), 1, &level))
    return false;
  *change = {ms * 1000000, (int)gpio, level == 1};
  return true;
}

}  // namespace

bool parse_input_script(const std::string &setting, std::vector<InputChange> *changes, std::string *error) {
  std::string cannot = "VEXO_INPUTS=\"" + setting + "\" cannot be used: ";
  std::vector<ListEntry> entries;
  std::string why;
  if (!read_entry_list(setting, &entries, &why)) {
    *error = cannot + "the file cannot be read: " + why;
    return false;
  }
  // An unreadable file leaves *changes as it was; a bad entry leaves those before it in the list.
  changes->clear();
  for (const ListEntry &entry : entries) {
    InputChange change;
    if (!parse_entry(entry.text, &change)) {
      *error = cannot + entry.where + "\"" + entry.text + "\" is not an input change; " + accepted;
      return false;
    }
    // Equal times pass, so several pins may change at one moment, kept in the order written.
    if (!changes->empty() && change.at_ns < changes->back().at_ns) {
      *error = cannot + entry.where + "\"" + entry.text + "\" comes before the entry ahead of it; " + accepted;
      return false;
    }
    changes->push_back(change);
  }
  return true;
}

}  // namespace vexo::sim
