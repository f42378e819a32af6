// The pin trace (VEXO_VCD): a Value Change Dump of the pins in board time,
// one 1-bit wire per pin that became an output, in the order they did.
//
// A regular file is written in place as the run goes: a header of a fixed
// size (its declarations, then a comment that fills the room left for pins
// declared later), rewritten whenever a pin is declared, then the changes;
// so what is in the file is a whole trace at any moment, and a run killed
// outright leaves the changes written so far. A stream (a FIFO, a device,
// stdout) cannot be written back into: its changes wait in a spool file in
// TMPDIR (or else /tmp), and the trace is written when the run ends.
#ifndef VEXO_SIM_VCD_H
#define VEXO_SIM_VCD_H

#include <stdint.h>
#include <stdio.h>

#include <memory>
#include <string>

#include "runtime/output_file.h"
#include "sim/observer.h"

namespace vexo::sim {

class VcdWriter final : public Observer {
public:
  static constexpr int max_pins = 52;  // one letter each

  ~VcdWriter() override;

  // false, with *error saying why, when path cannot be written.
  bool open(const char *path, std::string *error);
  // Records the changes with no file of its own, for snapshot() alone.
  bool open_recording();

  // An output's level, or 'z' for an input; a pin is declared when it
  // first becomes an output.
  void pin_changed(uint64_t at_ns, int gpio, const Pins &pins) override;
  // A PWM's edges are written as board time reaches them.
  void call_returned(uint64_t at_ns) override { advance(at_ns); }
  void before_wait(uint64_t at_ns, uint64_t) override { advance(at_ns); }

  // Writes the header, now that every pin is known, then the changes.
  void finish(uint64_t at_ns) override;

  // The header's size: room for every pin there may be.
  static constexpr size_t head_size = 2048;

  // The trace as finish() would write it if the run ended at end_us: the
  // header and initial values, then the changes, which lie in the first
  // body_size bytes of body_fd (read them with pread; later changes only
  // ever go after them), then the closing time stamp.
  struct Snapshot {
    std::string head;
    int body_fd = -1;
    long body_size = 0;
    std::string tail;
  };
  // The header, head_size bytes, with the pins declared so far.
  std::string head() const;
  Snapshot snapshot(uint64_t end_us);

private:
  // Writes the edges of the PWMs up to board time at_ns, in time order.
  void advance(uint64_t at_ns);
  // A pin took a value at board time t_us: '0', '1' or 'z'.
  void change(uint64_t t_us, int gpio, char value);
  void record(const char *text, size_t size);
  bool open_spool();

  struct Pin {
    bool declared = false;
    char id = 0;
    char value = 'x';
    uint64_t declared_us = 0;
    int gpio = 0;
  };
  std::unique_ptr<OutputFile> out_;
  bool in_place_ = false;  // out_ is a regular file: the changes go straight into it
  FILE *body_ = nullptr;   // else the changes, until the header can be written
  std::string spool_folder_;  // where body_ is
  long long flushed_ms_ = 0;  // real time of the last write into the file
  uint64_t last_us_ = 0;
  Pin pins_[max_pins];
  pins::PwmWave pwm_[max_pins];
  uint64_t advanced_ns_ = 0;  // the PWMs' edges are written up to here
  int order_[max_pins];
  int declared_count_ = 0;
};

// A snapshot's parts read into one text.
std::string vcd_text(const VcdWriter::Snapshot &snapshot);

}  // namespace vexo::sim

#endif
