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

namespace vexo::sim {
namespace {

const char accepted[] =
    "expected <rh>,<t> (percent, degrees Celsius), nack or crc, separated by ';', "
    "or @FILE with one of them a line";

const char range[] = "expected a humidity from -6 to 118.99 (%RH) and a temperature from -46.85 to 128.85 (degrees Celsius)";

std::string trimmed(const std::string &text) {
  const char *blanks = " \t\r";
  size_t first = text.find_first_not_of(blanks);
  if (first == std::string::npos) return "";
  return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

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

// Reads at most max_readings_file_bytes: a FIFO, /dev/zero or a huge file
// cannot grow the run without bound. "" when read, else why not.
std::string read_bounded(const std::string &path, std::string *text) {
  int fd;
  while ((fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY)) < 0 && errno == EINTR) {
  }
  if (fd < 0) {
    switch (errno) {
      case ENOENT: return "no such file";
      case EACCES:
      case EPERM: return "permission denied";
      case ENOTDIR: return "a part of the path is not a directory";
      default: return strerror(errno);
    }
  }
  struct stat st;
  std::string why;
  if (fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    why = "it is a directory";
  } else {
    char chunk[65536];
    for (;;) {
      ssize_t n = read(fd, chunk, sizeof chunk);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        why = strerror(errno);
        break;
      }
      if (n == 0) break;
      if (text->size() + (size_t)n > max_readings_file_bytes) {
        why = "it is larger than " + std::to_string(max_readings_file_bytes >> 20) + " MiB";
        break;
      }
      text->append(chunk, (size_t)n);
    }
  }
  close(fd);
  return why;
}

// What the sensor's 16-bit readings can carry (the datasheet's formulas at
// their smallest and largest signal), two decimals in.
bool in_range(const Reading &reading) {
  return reading.rh >= min_rh && reading.rh <= max_rh && reading.t >= min_t && reading.t <= max_t;
}

}  // namespace

bool parse_readings(const std::string &setting, std::vector<Reading> *readings, std::string *error) {
  std::string cannot = "VEXO_SHT2X=" + quoted_value(setting) + " cannot be used: ";
  bool from_file = !setting.empty() && setting[0] == '@';
  std::string list;
  if (from_file) {
    std::string why = read_bounded(setting.substr(1), &list);
    if (!why.empty()) {
      *error = cannot + "the file cannot be read: " + why;
      return false;
    }
  } else {
    list = setting;
  }

  const char separator = from_file ? '\n' : ';';
  readings->clear();
  size_t line = 0;
  for (size_t start = 0; start <= list.size(); ++line) {
    size_t end = list.find(separator, start);
    if (end == std::string::npos) end = list.size();
    std::string entry = trimmed(list.substr(start, end - start));
    start = end + 1;
    if (entry.empty()) continue;  // a blank line, a trailing ';'
    Reading reading;
    bool read = parse_entry(entry, &reading);
    if (!read || !in_range(reading)) {
      std::string where = from_file ? "line " + std::to_string(line + 1) + ", " : "";
      *error = cannot + where + quoted_value(entry) +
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
