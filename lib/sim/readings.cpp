#include "sim/readings.h"

#include <errno.h>
#include <fcntl.h>
#include <math.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <charconv>

#include "runtime/log.h"
#include "sim/entry_list.h"

namespace vexo::sim {
namespace {

const char accepted[] =
    "expected <rh>,<t> (percent, degrees Celsius), nack or crc, separated by ';', "
    "or @FILE with one of them a line";

const char range[] = "expected a humidity from -6 to 118.99 (%RH) and a temperature from -46.85 to 128.85 (degrees Celsius)";

// A finite decimal number and nothing else; from_chars ignores the locale.
bool parse_number(const std::string &text, double *value) {
  std::string number = trimmed(text);
  const char *end = number.data() + number.size();
  std::from_chars_result r = std::from_chars(number.data(), end, *value);
  return r.ec == std::errc() && r.ptr == end && isfinite(*value);
}

bool parse_entry(const std::string &entry, Reading *reading) {
  if (entry == "nack") {
    reading->kind = Reading::Kind::no_answer;
    return true;
  }
  if (entry == "crc") {
    reading->kind = Reading::Kind::bad_crc;
    return true;
  }
  size_t comma = entry.find(',');
  reading->kind = Reading::Kind::air;
  return comma != std::string::npos && parse_number(entry.substr(0, comma), &reading->rh) &&
         parse_number(entry.substr(comma + 1), &reading->t);
}

// What the sensor's 16-bit readings can carry (the datasheet's formulas at
// their smallest and largest signal), two decimals in.
bool in_range(const Reading &reading) {
  return reading.rh >= min_rh && reading.rh <= max_rh && reading.t >= min_t && reading.t <= max_t;
}

}  // namespace

bool parse_readings(const std::string &setting, std::vector<Reading> *readings, std::string *error) {
  std::string cannot = "VEXO_SHT2X=" + quoted_value(setting) + " cannot be used: ";
  std::vector<ListEntry> entries;
  std::string why;
  if (!read_entry_list(setting, &entries, &why)) {
    *error = cannot + "the file cannot be read: " + why;
    return false;
  }
  readings->clear();
  for (const ListEntry &entry : entries) {
    Reading reading;
    bool read = parse_entry(entry.text, &reading);
    if (!read || !in_range(reading)) {
      *error = cannot + entry.where + quoted_value(entry.text) +
               (read ? " is out of the sensor's range; " + std::string(range) : " is not a reading; " + std::string(accepted));
      return false;
    }
    readings->push_back(reading);
  }
  if (readings->empty()) {
    *error = cannot + "it holds no reading; " + accepted;
    return false;
  }
  return true;
}

Reading drifting_air(uint64_t board_ns) {
  // A room's air: humidity swings by 6 % over ten minutes, temperature by
  // 1.5 degrees over fifteen, out of step with each other.
  const double two_pi = 6.283185307179586;
  double s = board_ns / 1e9;
  Reading air;
  air.rh = 45.0 + 6.0 * sin(two_pi * s / 600.0);
  air.t = 22.0 + 1.5 * sin(two_pi * s / 900.0 + 1.0);
  return air;
}

Reading ReadingSchedule::current(uint64_t board_ns) const {
  Reading air = drifting_air(board_ns);
  if (readings_.empty()) return air;
  Reading scripted = readings_[next_];
  // A broken answer still carries bytes that look like air.
  if (scripted.kind == Reading::Kind::bad_crc) {
    scripted.rh = air.rh;
    scripted.t = air.t;
  }
  return scripted;
}

// The move waits for the next command rather than happening as the entry
// is used up, so that a "nack" next does not swallow the answer still to
// be read.
void ReadingSchedule::command(Kind kind) {
  bool served_twice = (kind == Kind::humidity && served_humidity_) || (kind == Kind::temperature && served_temperature_);
  if (!served_twice && !(served_humidity_ && served_temperature_)) return;
  served_humidity_ = served_temperature_ = false;
  if (next_ + 1 < readings_.size()) ++next_;
}

void ReadingSchedule::measured(Kind kind) {
  if (kind == Kind::humidity) served_humidity_ = true;
  if (kind == Kind::temperature) served_temperature_ = true;
}

}  // namespace vexo::sim
