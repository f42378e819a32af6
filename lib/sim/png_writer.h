// The picture of the panel (VEXO_PNG), rewritten after every push.
#ifndef VEXO_SIM_PNG_WRITER_H
#define VEXO_SIM_PNG_WRITER_H

#include "runtime/output_file.h"
#include "sim/devices.h"

namespace vexo::sim {

// Writes the panel as an 8-bit grey PNG, each panel pixel a scale x scale
// square (lit white, dark black), as the whole new content of file (a
// reader sees the old picture or the new one, never half of one). False
// on failure, which the file has said.
bool write_png(OutputFile &file, const PanelModel &panel, unsigned scale);

}  // namespace vexo::sim

#endif
