#include "web/pin_trace.h"

#include <string.h>

namespace vexo::web {
namespace {

constexpr size_t changes_per_piece = 512;

}  // namespace

VcdPieces::VcdPieces(PinTrace trace) : trace_(std::move(trace)) {
  memset(value_, 'x', sizeof value_);
  for (size_t i = 0; i < trace_.outputs.size(); ++i)
    id_[trace_.outputs[i]] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"[i];
}

bool VcdPieces::next(std::string *piece) {
  piece->clear();
  switch (stage_) {
    case 0:
      head(piece);
      ++stage_;
      return true;
    case 1: {
      size_t end = std::min(trace_.changes.size(), next_change_ + changes_per_piece);
      for (; next_change_ < end; ++next_change_) change(trace_.changes[next_change_], piece);
      if (next_change_ == trace_.changes.size()) ++stage_;
      return true;
    }
    case 2:
      if (trace_.end_us > last_us_) *piece = "#" + std::to_string(trace_.end_us) + "\n";
      ++stage_;
      return true;
  }
  return false;
}

void VcdPieces::head(std::string *out) {
  *out = "$version libVexoDuino simulated board $end\n"
         "$timescale 1 us $end\n"
         "$scope module board $end\n";
  for (uint8_t gpio : trace_.outputs)
    *out += "$var wire 1 " + std::string(1, id_[gpio]) + " gpio" + std::to_string(gpio) + " $end\n";
  // Readers refuse a trace of no signals (sigrok-cli dies on one): a run
  // that drove no pin has one wire that nothing drives.
  if (trace_.outputs.empty()) *out += "$var wire 1 a no_output_pins $end\n";
  *out += "$upscope $end\n$enddefinitions $end\n#0\n";
  if (trace_.outputs.empty()) *out += "za\n";
  if (trace_.lost) {
    for (uint8_t gpio : trace_.outputs) *out += "x" + std::string(1, id_[gpio]) + "\n";
    if (trace_.lost_until_us != 0) *out += "#" + std::to_string(trace_.lost_until_us) + "\n";
    last_us_ = trace_.lost_until_us;
    for (uint8_t gpio : trace_.outputs) {
      traced_[gpio] = true;
      value_[gpio] = trace_.lost_values[gpio];
      if (value_[gpio] != 'x') *out += std::string(1, value_[gpio]) + id_[gpio] + "\n";
    }
    return;
  }
  // A pin that became an output after the start was unknown until then.
  for (const PinChange &c : trace_.changes) {
    if (c.value == 'z' || traced_[c.gpio]) continue;
    traced_[c.gpio] = true;
    if (c.t_us != 0) *out += "x" + std::string(1, id_[c.gpio]) + "\n";
  }
  memset(traced_, 0, sizeof traced_);
}

void VcdPieces::change(const PinChange &c, std::string *out) {
  if (!id_[c.gpio]) return;
  if (!traced_[c.gpio]) {
    if (c.value == 'z') return;  // an input that was never an output is not traced
    traced_[c.gpio] = true;
  }
  if (value_[c.gpio] == c.value) return;
  value_[c.gpio] = c.value;
  // Time 0 is the head's "#0"; later instants get their own stamp.
  if (c.t_us != last_us_) *out += "#" + std::to_string(c.t_us) + "\n";
  last_us_ = c.t_us;
  *out += std::string(1, c.value) + id_[c.gpio] + "\n";
}

}  // namespace vexo::web
