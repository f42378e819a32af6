// The picture of the panel as a PNG file, rewritten whenever a call of the
// sketch has changed what the panel shows.
#ifndef VEXO_SIM_PNG_WRITER_H
#define VEXO_SIM_PNG_WRITER_H

#include <stdint.h>

#include <string>
#include <vector>

#include "sim/observer.h"
#include "sim/panel_model.h"

namespace vexo::sim {

// The panel as an 8-bit grey PNG, each panel pixel a scale x scale square
// (lit white, dark black). False when it cannot be encoded.
bool encode_png(const PanelModel &panel, unsigned scale, std::vector<uint8_t> *png);

// Writes encode_png's bytes to "<path>.tmp" and renames that over path, so a
// reader sees the old picture or the new one, never half of one. False on
// failure, with no .tmp left behind.
bool write_png(const char *path, const PanelModel &panel, unsigned scale);

class PngWriter final : public Observer {
public:
  // name is what a failure message calls the file.
  PngWriter(std::string path, unsigned scale, std::string name)
      : path_(std::move(path)), scale_(scale), name_(std::move(name)) {}

  void panel_changed(uint64_t, const PanelModel &panel) override { changed_ = &panel; }
  // Once the sketch's call has returned the frame is whole.
  void call_returned(uint64_t) override;

private:
  std::string path_;
  unsigned scale_;
  std::string name_;
  const PanelModel *changed_ = nullptr;  // changed since the last picture
  bool failed_ = false;
};

}  // namespace vexo::sim

#endif
