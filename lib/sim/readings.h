// What the emulated SHT2x measures: the readings a user scripted in
// VEXO_SHT2X, or else plausible indoor air that drifts slowly.
#ifndef VEXO_SIM_READINGS_H
#define VEXO_SIM_READINGS_H

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <utility>
#include <vector>

namespace vexo::sim {

struct Reading {
  enum class Kind {
    air,        // the sensor measures rh and t
    no_answer,  // the sensor does not answer at all
    bad_crc,    // it answers, with a broken checksum
  };
  Kind kind = Kind::air;
  double rh = 0;  // percent
  double t = 0;   // degrees Celsius
};

// The list "<rh>,<t>", "nack" or "crc" separated by ';', or "@FILE" naming a
// file with one of them a line, of at most max_readings_file_bytes (a FIFO
// or a device too). False, with *error naming VEXO_SHT2X, the bad entry and
// what is accepted (or why the file cannot be read), when it cannot be used.
// A reading must be one the sensor can send: from min_rh to max_rh percent
// and from min_t to max_t degrees, where the datasheet's formulas put its
// smallest and largest signal (so above 100 %RH too, as a sensor in
// condensing air reports).
constexpr size_t max_readings_file_bytes = 16u << 20;
constexpr double min_rh = -6.0, max_rh = 118.99, min_t = -46.85, max_t = 128.85;
bool parse_readings(const std::string &setting, std::vector<Reading> *readings, std::string *error);

// The air when nothing is scripted: a function of board time alone, so a
// run on the virtual clock reads the same every time.
Reading drifting_air(uint64_t board_ns);

// Serves the readings in order. One entry serves one humidity measurement
// and the temperature measurement after it; then the list moves on, and
// its last entry holds. An empty list serves the drifting air.
class ReadingSchedule {
public:
  explicit ReadingSchedule(std::vector<Reading> readings = {}) : readings_(std::move(readings)) {}

  Reading current(uint64_t board_ns) const;
  void temperature_measured();

private:
  std::vector<Reading> readings_;
  size_t next_ = 0;
};

}  // namespace vexo::sim

#endif
