#include "sim/vcd.h"

#include <errno.h>
#include <inttypes.h>
#include <unistd.h>

namespace vexo::sim {

bool VcdWriter::open(const char *path, std::string *error) {
  out_.reset(new OutputFile("VEXO_VCD", path));
  if (!out_->open()) {
    *error = out_->error();
    out_.reset();
    return false;
  }
  if (!open_recording()) out_->fail(errno);
  return true;
}

bool VcdWriter::open_recording() {
  body_ = tmpfile();
  return body_ != nullptr;
}

VcdWriter::~VcdWriter() {
  if (body_) fclose(body_);
}

void VcdWriter::pin_changed(uint64_t at_ns, int gpio, const Pins &pins) {
  advance(at_ns);
  change(at_ns / 1000, gpio, !pins.output[gpio] ? 'z' : pins.level[gpio] ? '1' : '0');
  if (gpio < max_pins) pwm_[gpio] = pins.output[gpio] && pins.pwm ? pins.pwm[gpio] : pins::PwmWave();
}

void VcdWriter::advance(uint64_t at_ns) {
  for (;;) {
    int first = -1;
    uint64_t first_ns = 0;
    for (int gpio = 0; gpio < max_pins; ++gpio) {
      if (!pwm_[gpio].on()) continue;
      uint64_t edge = pwm_[gpio].next_edge_after(advanced_ns_ > pwm_[gpio].anchor_ns ? advanced_ns_ : pwm_[gpio].anchor_ns);
      if (first < 0 || edge < first_ns) first = gpio, first_ns = edge;
    }
    if (first < 0 || first_ns > at_ns) break;
    // Every PWM with an edge at that moment, then on past it.
    for (int gpio = 0; gpio < max_pins; ++gpio)
      if (pwm_[gpio].on() && pwm_[gpio].next_edge_after(first_ns - 1) == first_ns)
        change(first_ns / 1000, gpio, pwm_[gpio].level_at(first_ns) ? '1' : '0');
    advanced_ns_ = first_ns;
  }
  if (at_ns > advanced_ns_) advanced_ns_ = at_ns;
}

void VcdWriter::change(uint64_t t_us, int gpio, char value) {
  if (!body_ || gpio < 0 || gpio >= max_pins) return;
  Pin &pin = pins_[gpio];
  if (!pin.declared) {
    if (value == 'z') return;  // an input that was never an output is not traced
    pin.declared = true;
    pin.id = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"[declared_count_];
    pin.declared_us = t_us;
    pin.gpio = gpio;
    order_[declared_count_++] = gpio;
  }
  if (pin.value == value) return;
  pin.value = value;
  // Time 0 is the header's "#0"; later instants get their own stamp.
  if (t_us != last_us_) fprintf(body_, "#%" PRIu64 "\n", t_us);
  last_us_ = t_us;
  fprintf(body_, "%c%c\n", value, pin.id);
}

VcdWriter::Snapshot VcdWriter::snapshot(uint64_t end_us) {
  Snapshot s;
  if (!body_) return s;
  s.head = "$version libVexoDuino simulated board $end\n"
           "$timescale 1 us $end\n"
           "$scope module board $end\n";
  for (int i = 0; i < declared_count_; ++i) {
    const Pin &pin = pins_[order_[i]];
    s.head += "$var wire 1 " + std::string(1, pin.id) + " gpio" + std::to_string(pin.gpio) + " $end\n";
  }
  // Readers refuse a trace of no signals (sigrok-cli dies on one): a run
  // that drove no pin has one wire that nothing drives.
  if (declared_count_ == 0) s.head += "$var wire 1 a no_output_pins $end\n";
  s.head += "$upscope $end\n$enddefinitions $end\n#0\n";
  if (declared_count_ == 0) s.head += "za\n";
  // A pin that became an output later was unknown until then.
  for (int i = 0; i < declared_count_; ++i) {
    const Pin &pin = pins_[order_[i]];
    if (pin.declared_us != 0) s.head += "x" + std::string(1, pin.id) + "\n";
  }
  if (fflush(body_) != 0 && out_) out_->fail(errno);
  s.body_fd = fileno(body_);
  s.body_size = ftell(body_);
  if (end_us > last_us_) s.tail = "#" + std::to_string(end_us) + "\n";
  return s;
}

std::string vcd_text(const VcdWriter::Snapshot &snapshot) {
  std::string text = snapshot.head;
  size_t start = text.size();
  text.resize(start + (size_t)snapshot.body_size);
  size_t done = 0;
  while (done < (size_t)snapshot.body_size) {
    ssize_t n = pread(snapshot.body_fd, &text[start + done], (size_t)snapshot.body_size - done, (off_t)done);
    if (n <= 0) break;
    done += (size_t)n;
  }
  text.resize(start + done);
  return text + snapshot.tail;
}

void VcdWriter::finish(uint64_t at_ns) {
  if (!out_ || !body_) return;
  advance(at_ns);
  Snapshot s = snapshot(at_ns / 1000);
  out_->write(s.head.data(), s.head.size());
  rewind(body_);
  char chunk[8192];
  size_t n;
  while ((n = fread(chunk, 1, sizeof chunk, body_)) > 0) out_->write(chunk, n);
  if (ferror(body_)) out_->fail(errno);
  out_->write(s.tail.data(), s.tail.size());
  out_->flush();
  out_.reset();
  fclose(body_);
  body_ = nullptr;
}

}  // namespace vexo::sim
