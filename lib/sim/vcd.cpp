#include "sim/vcd.h"

#include <errno.h>
#include <inttypes.h>

namespace vexo::sim {

bool VcdWriter::open(const char *path, std::string *error) {
  out_.reset(new OutputFile("VEXO_VCD", path));
  if (!out_->open()) {
    *error = out_->error();
    out_.reset();
    return false;
  }
  body_ = tmpfile();
  if (!body_) out_->fail(errno);
  return true;
}

VcdWriter::~VcdWriter() {
  if (body_) fclose(body_);
}

void VcdWriter::pin_changed(uint64_t at_ns, int gpio, const Pins &pins) {
  change(at_ns / 1000, gpio, !pins.output[gpio] ? 'z' : pins.level[gpio] ? '1' : '0');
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

void VcdWriter::finish(uint64_t at_ns) {
  if (!out_) return;
  uint64_t end_us = at_ns / 1000;
  out_->print("$version libVexoDuino simulated board $end\n"
              "$timescale 1 us $end\n"
              "$scope module board $end\n");
  for (int i = 0; i < declared_count_; ++i) {
    const Pin &pin = pins_[order_[i]];
    out_->print("$var wire 1 %c gpio%d $end\n", pin.id, pin.gpio);
  }
  // Readers refuse a trace of no signals (sigrok-cli dies on one): a run
  // that drove no pin has one wire that nothing drives.
  if (declared_count_ == 0) out_->print("$var wire 1 a no_output_pins $end\n");
  out_->print("$upscope $end\n$enddefinitions $end\n#0\n");
  if (declared_count_ == 0) out_->print("za\n");
  // A pin that became an output later was unknown until then.
  for (int i = 0; i < declared_count_; ++i) {
    const Pin &pin = pins_[order_[i]];
    if (pin.declared_us != 0) out_->print("x%c\n", pin.id);
  }
  if (body_) {
    char chunk[8192];
    size_t n;
    if (fflush(body_) != 0) out_->fail(errno);
    rewind(body_);
    while ((n = fread(chunk, 1, sizeof chunk, body_)) > 0) out_->write(chunk, n);
    if (ferror(body_)) out_->fail(errno);
    fclose(body_);
    body_ = nullptr;
  }
  if (end_us > last_us_) out_->print("#%" PRIu64 "\n", end_us);
  out_->flush();
  out_.reset();
}

}  // namespace vexo::sim
