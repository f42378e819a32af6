#include "sim/vcd.h"

#include <inttypes.h>

namespace vexo::sim {

bool VcdWriter::open(const char *path) {
  out_ = fopen(path, "w");
  if (!out_) return false;
  body_ = tmpfile();
  if (!body_) {
    fclose(out_);
    out_ = nullptr;
    return false;
  }
  return true;
}

VcdWriter::~VcdWriter() {
  if (out_) fclose(out_);
  if (body_) fclose(body_);
}

void VcdWriter::pin_changed(uint64_t at_ns, int gpio, const Pins &pins) {
  change(at_ns / 1000, gpio, !pins.output[gpio] ? 'z' : pins.level[gpio] ? '1' : '0');
}

void VcdWriter::change(uint64_t t_us, int gpio, char value) {
  if (!out_ || gpio < 0 || gpio >= max_pins) return;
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
  fputs("$version libVexoDuino simulated board $end\n"
        "$timescale 1 us $end\n"
        "$scope module board $end\n",
        out_);
  for (int i = 0; i < declared_count_; ++i) {
    const Pin &pin = pins_[order_[i]];
    fprintf(out_, "$var wire 1 %c gpio%d $end\n", pin.id, pin.gpio);
  }
  fputs("$upscope $end\n$enddefinitions $end\n#0\n", out_);
  // A pin that became an output later was unknown until then.
  for (int i = 0; i < declared_count_; ++i) {
    const Pin &pin = pins_[order_[i]];
    if (pin.declared_us != 0) fprintf(out_, "x%c\n", pin.id);
  }
  fflush(body_);
  rewind(body_);
  char chunk[8192];
  size_t n;
  while ((n = fread(chunk, 1, sizeof chunk, body_)) > 0) fwrite(chunk, 1, n, out_);
  if (end_us > last_us_) fprintf(out_, "#%" PRIu64 "\n", end_us);
  fclose(out_);
  fclose(body_);
  body_ = nullptr;
  out_ = nullptr;
}

}  // namespace vexo::sim
