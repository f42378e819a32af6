// The picture of the panel as a PNG file, rewritten as the sketch's calls
// change what the panel shows, at most about 30 times a second of real time.
#ifndef VEXO_SIM_PNG_WRITER_H
#define VEXO_SIM_PNG_WRITER_H

#include <stddef.h>
#include <stdint.h>

#include <memory>
#include <vector>

#include "runtime/output_file.h"
#include "sim/observer.h"
#include "sim/panel_model.h"

namespace vexo::sim {

// Encodes the panel as an 8-bit grey PNG, each panel pixel a scale x scale
// square (lit white, dark black), again and again, keeping its buffers from
// one picture to the next.
class PngEncoder {
public:
  // False when it cannot be encoded.
  bool encode(const PanelModel &panel, unsigned scale);
  const uint8_t *data() const { return png_.data(); }
  size_t size() const { return size_; }

private:
  std::vector<uint8_t> pixels_, png_;
  size_t size_ = 0;
};

// One picture, with buffers of its own.
bool encode_png(const PanelModel &panel, unsigned scale, std::vector<uint8_t> *png);

// Makes encode_png's bytes the whole new content of file (a reader sees the
// old picture or the new one, never half of one). False on failure, which
// the file has said.
bool write_png(OutputFile &file, const PanelModel &panel, unsigned scale);

class PngWriter final : public Observer {
public:
  // A picture a real second may hold: the file is not rewritten faster,
  // however fast the run (on the virtual clock, thousands of frames a second).
  static constexpr int pictures_per_second = 30;

  // file is written at the first change of the panel, not before: a panel
  // never drawn leaves it untouched.
  PngWriter(std::unique_ptr<OutputFile> file, unsigned scale) : file_(std::move(file)), scale_(scale) {}

  void panel_changed(uint64_t, const PanelModel &panel) override { changed_ = &panel; }
  // Once the sketch's call has returned the frame is whole; it is written
  // if the last was written long enough ago, else when that time has come.
  void call_returned(uint64_t) override;
  // A wait on the real clock that outlasts the pause between pictures
  // writes a held one now, rather than after the wait.
  void before_wait(uint64_t at_ns, uint64_t ns) override;
  // The last picture is always written (a run may end inside a call too).
  void finish(uint64_t at_ns) override;

private:
  void write();

  std::unique_ptr<OutputFile> file_;
  unsigned scale_;
  PngEncoder encoder_;
  const PanelModel *changed_ = nullptr;  // changed since the last picture
  long long written_ms_ = -1000000;      // real time of the last picture
};

}  // namespace vexo::sim

#endif
