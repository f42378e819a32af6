/*
 * Turns pin levels and PWM waves into a Value Change Dump. Pin events, calls and waits first go
 * through advance(), which writes the PWM edges due by then, so time stamps come out in order. All
 * of them end in change(), which declares a pin on its first output level and passes a line to
 * record(). That line goes straight into a regular file, or else into a spool that finish() copies
 * behind the header.
 */
#include "sim/vcd.h"

#include <errno.h>
#include <fcntl.h>
#include <inttypes.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

namespace vexo::sim {
namespace {

constexpr long long flush_every_ms = 100;  // of real time: what a kill may lose

// The coarse clock is cheap to read on every recorded change, and its resolution of a few
// milliseconds is ample against the 100 ms it is compared with.
long long real_ms() {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
  return now.tv_sec * 1000LL + now.tv_nsec / 1000000;
}

// An unnamed scratch file in TMPDIR, else /tmp, gone when closed; the
// folder it was tried in last, for a message.
FILE *spool_file(std::string *folder) {
  const char *tmpdir = getenv("TMPDIR");
  for (std::string place : {std::string(tmpdir && *tmpdir ? tmpdir : "/tmp"), std::string("/tmp")}) {
    *folder = place;
    std::string name = place + "/vexo-vcd-XXXXXX";
    int fd = mkostemp(&name[0], O_CLOEXEC);
    if (fd < 0) continue;
    // With its name gone at once, the file lives only as long as its descriptor, so even a killed
    // run leaves nothing in the folder.
    unlink(name.c_str());
    FILE *file = fdopen(fd, "w+");
    if (file) return file;
    close(fd);
  }
  return nullptr;
}

}  // namespace

bool VcdWriter::open(const char *path, std::string *error) {
  out_.reset(new OutputFile("VEXO_VCD", path));
  if (!out_->open()) {
    *error = out_->error();
    out_.reset();
    return false;
  }
  in_place_ = out_->is_regular();
  if (in_place_) {
    std::string h = head();
    out_->write(h.data(), h.size());
    out_->flush();
    flushed_ms_ = real_ms();
  } else if (!open_spool()) {
    // open() still returns true here: the failure is kept in out_, and with body_ null change()
    // records nothing.
    out_->fail(errno, "its spool file in " + spool_folder_);
  }
  return true;
}

bool VcdWriter::open_spool() {
  body_ = spool_file(&spool_folder_);
  return body_ != nullptr;
}

bool VcdWriter::open_recording() { return open_spool(); }

VcdWriter::~VcdWriter() {
  if (body_) fclose(body_);
}

void VcdWriter::pin_changed(uint64_t at_ns, int gpio, const Pins &pins) {
  // Edges of the old wave up to now must be written before the new level and wave replace it.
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
      // The search starts at the wave's anchor if that lies later than what is written already.
      uint64_t edge = pwm_[gpio].next_edge_after(advanced_ns_ > pwm_[gpio].anchor_ns ? advanced_ns_ : pwm_[gpio].anchor_ns);
      if (first < 0 || edge < first_ns) first = gpio, first_ns = edge;
    }
    if (first < 0 || first_ns > at_ns) break;
    // Every PWM with an edge at that moment, then on past it.
    for (int gpio = 0; gpio < max_pins; ++gpio)
      if (pwm_[gpio].on() && pwm_[gpio].next_edge_after(first_ns - 1) == first_ns)
        change(first_ns / 1000, gpio, pwm_[gpio].level_at(first_ns) ? '1' : '0');
    // Moving up to the edge just written makes the next round look beyond it; otherwise the loop
    // would find the same edge again.
    advanced_ns_ = first_ns;
  }
  if (at_ns > advanced_ns_) advanced_ns_ = at_ns;
}

void VcdWriter::record(const char *text, size_t size) {
  if (in_place_) out_->write(text, size);
  else fwrite(text, 1, size, body_);
}

void VcdWriter::change(uint64_t t_us, int gpio, char value) {
  if ((!body_ && !in_place_) || gpio < 0 || gpio >= max_pins) return;
  Pin &pin = pins_[gpio];
  if (!pin.declared) {
    if (value == 'z') return;  // an input that was never an output is not traced
    pin.declared = true;
    // Letters go by order of declaration: the first pin gets 'a', the 27th 'A'. Each gpio below
    // max_pins is declared once at most, so the index stays within the 52 letters.
    pin.id = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"[declared_count_];
    pin.declared_us = t_us;
    pin.gpio = gpio;
    order_[declared_count_++] = gpio;
    // Declared in the file before any change of it can reach the file.
    if (in_place_) {
      std::string h = head();
      out_->write_at(0, h.data(), h.size());
    }
  }
  // A new pin holds 'x', so its first level is always written; repeats are dropped.
  if (pin.value == value) return;
  pin.value = value;
  // Time 0 is the header's "#0"; later instants get their own stamp.
  char line[32];
  int n = 0;
  // Changes within one microsecond share a stamp: a rising and b falling at 5 us give "#5", "1a",
  // "0b".
  if (t_us != last_us_) n = snprintf(line, sizeof line, "#%" PRIu64 "\n", t_us);
  n += snprintf(line + n, sizeof line - n, "%c%c\n", value, pin.id);
  record(line, (size_t)n);
  last_us_ = t_us;
  if (in_place_) {
    long long now = real_ms();
    if (now - flushed_ms_ >= flush_every_ms) {
      out_->flush();
      flushed_ms_ = now;
    }
  }
}

std::string VcdWriter::head() const {
  std::string declarations = "$version libVexoDuino simulated board $end\n"
                             "$timescale 1 us $end\n"
                             "$scope module board $end\n";
  for (int i = 0; i < declared_count_; ++i) {
    const Pin &pin = pins_[order_[i]];
    declarations += "$var wire 1 " + std::string(1, pin.id) + " gpio" + std::to_string(pin.gpio) + " $end\n";
  }
  // Readers refuse a trace of no signals (sigrok-cli dies on one): a run
  // that drove no pin has one wire that nothing drives.
  if (declared_count_ == 0) declarations += "$var wire 1 a no_output_pins $end\n";
  declarations += "$upscope $end\n";
  std::string start = "$enddefinitions $end\n#0\n";
  if (declared_count_ == 0) start += "za\n";
  // A pin that became an output later was unknown until then.
  for (int i = 0; i < declared_count_; ++i) {
    const Pin &pin = pins_[order_[i]];
    if (pin.declared_us != 0) start += "x" + std::string(1, pin.id) + "\n";
  }
  const std::string open = "$comment room for pins declared later", close = " $end\n";
  size_t used = declarations.size() + open.size() + close.size() + start.size();
  // Padding keeps the length at head_size, so a rewrite at offset 0 ends just where the changes
  // begin. With gpio13 alone, declared at time 0, 196 bytes are used and 1852 spaces follow. All
  // 52 pins need under 1700 bytes.
  return declarations + open + std::string(head_size > used ? head_size - used : 0, ' ') + close + start;
}

VcdWriter::Snapshot VcdWriter::snapshot(uint64_t end_us) {
  Snapshot s;
  if (!body_) return s;
  s.head = head();
  // Readers use pread on the descriptor, which does not see what stdio still buffers.
  if (fflush(body_) != 0 && out_) out_->fail(errno, "its spool file in " + spool_folder_);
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
    // pread leaves the file offset alone, so the writer's own position in the spool is not
    // disturbed.
    ssize_t n = pread(snapshot.body_fd, &text[start + done], (size_t)snapshot.body_size - done, (off_t)done);
    if (n <= 0) break;
    done += (size_t)n;
  }
  text.resize(start + done);
  return text + snapshot.tail;
}

void VcdWriter::finish(uint64_t at_ns) {
  if (!out_) return;
  // Must come before the tail is worked out, since the edges it writes move last_us_.
  advance(at_ns);
  uint64_t end_us = at_ns / 1000;
  std::string tail = end_us > last_us_ ? "#" + std::to_string(end_us) + "\n" : "";
  if (in_place_) {
    out_->write(tail.data(), tail.size());
    out_->flush();
  } else if (body_) {
    Snapshot s = snapshot(end_us);
    out_->write(s.head.data(), s.head.size());
    // Only after snapshot(), which takes the body's size from the current position.
    rewind(body_);
    char chunk[8192];
    size_t n;
    while ((n = fread(chunk, 1, sizeof chunk, body_)) > 0) out_->write(chunk, n);
    if (ferror(body_)) out_->fail(errno, "its spool file in " + spool_folder_);
    out_->write(s.tail.data(), s.tail.size());
    out_->flush();
    fclose(body_);
    body_ = nullptr;
  }
  out_.reset();
  in_place_ = false;
}

}  // namespace vexo::sim
