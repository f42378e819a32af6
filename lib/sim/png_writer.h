// The picture of the panel as a PNG file, rewritten whenever a call of the
// sketch has changed what the panel shows.
#ifndef VEXO_SIM_PNG_WRITER_H
#define VEXO_SIM_PNG_WRITER_H

#include <stdint.h>

#include <memory>
#include <vector>

#include "runtime/output_file.h"
#include "sim/observer.h"
#include "sim/panel_model.h"

namespace vexo::sim {

// The panel as an 8-bit grey PNG, each panel pixel a scale x scale square
// (lit white, dark black). False when it cannot be encoded.
bool encode_png(const PanelModel &panel, unsigned scale, std::vector<uint8_t> *png);

// Makes encode_png's bytes the whole new content of file (a reader sees the
// old picture or the new one, never half of one). False on failure, which
// the file has said.
bool write_png(OutputFile &file, const PanelModel &panel, unsigned scale);

class PngWriter final : public Observer {
public:
  // file is written at the first change of the panel, not before: a panel
  // never drawn leaves it untouched.
  PngWriter(std::unique_ptr<OutputFile> file, unsigned scale) : file_(std::move(file)), scale_(scale) {}

  void panel_changed(uint64_t, const PanelModel &panel) override { changed_ = &panel; }
  // Once the sketch's call has returned the frame is whole.
  void call_returned(uint64_t) override;
  // A run that ends inside a call (at its limit) keeps its last frame.
  void finish(uint64_t at_ns) override { call_returned(at_ns); }

private:
  std::unique_ptr<OutputFile> file_;
  unsigned scale_;
  const PanelModel *changed_ = nullptr;  // changed since the last picture
};

}  // namespace vexo::sim

#endif
