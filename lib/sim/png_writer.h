// The picture of the panel (VEXO_PNG), rewritten after every push.
#ifndef VEXO_SIM_PNG_WRITER_H
#define VEXO_SIM_PNG_WRITER_H

#include "sim/devices.h"

namespace vexo::sim {

// Writes the panel as an 8-bit grey PNG, each panel pixel a scale x scale
// square (lit white, dark black). The image goes to "<path>.tmp" and is then
// renamed over path, so a reader sees the old picture or the new one, never
// half of one. False on failure, with no .tmp left behind.
bool write_png(const char *path, const PanelModel &panel, unsigned scale);

}  // namespace vexo::sim

#endif
