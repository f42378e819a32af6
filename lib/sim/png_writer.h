// The picture of the panel (VEXO_PNG), rewritten after every push.
#ifndef VEXO_SIM_PNG_WRITER_H
#define VEXO_SIM_PNG_WRITER_H

#include <stdint.h>

#include <vector>

#include "sim/devices.h"

namespace vexo::sim {

// The panel as an 8-bit grey PNG, each panel pixel a scale x scale square
// (lit white, dark black). False when it cannot be encoded.
bool encode_png(const PanelModel &panel, unsigned scale, std::vector<uint8_t> *png);

// Writes encode_png's bytes to "<path>.tmp" and renames that over path, so a
// reader sees the old picture or the new one, never half of one. False on
// failure, with no .tmp left behind.
bool write_png(const char *path, const PanelModel &panel, unsigned scale);

}  // namespace vexo::sim

#endif
