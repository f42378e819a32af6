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
// file with one of them a line, of at most max_script_file_bytes (a FIFO
// or a device too). False, with *error naming VEXO_SHT2X, the bad entry and
// what is accepted (or why the file cannot be read), when it cannot be used.
// A reading must be one the sensor can send: from min_rh to max_rh percent
// and from min_t to max_t degrees, where the datasheet's formulas put its
// smallest and largest signal (so above 100 %RH too, as a sensor in
// condensing air reports).
constexpr double min_rh = -6.0, max_rh = 118.99, min_t = -46.85, max_t = 128.85;
bool parse_readings(const std::string &setting, std::vector<Reading> *readings, std::string *error);

// The air when nothing is scripted: a function of board time alone, so a
// run on the virtual clock reads the same every time.
Reading drifting_air(uint64_t board_ns);

// Serves the readings in order. One entry serves one humidity and one
// temperature measurement, in whichever order they come; the list moves on
// once both have been served, or before a kind is measured a second time,
// and its last entry holds. An empty list serves the drifting air.
class ReadingSchedule {
public:
  enum class Kind { other, humidity, temperature };  // of a command to the part

  explicit ReadingSchedule(std::vector<Reading> readings = {}) : readings_(std::move(readings)) {}

  // A command reaches the part (not a mere address probe): the list moves
  // on first when the command needs the next entry.
  void command(Kind kind);
  // The entry served a measurement of kind (whether or not it answered).
  void measured(Kind kind);
  Reading current(uint64_t board_ns) const;

private:
  std::vector<Reading> readings_;
  size_t next_ = 0;
  bool served_humidity_ = false, served_temperature_ = false;  // by the entry at next_
};

}  // namespace vexo::sim

#endif
