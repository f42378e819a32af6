// What a panel shows: the lit pixels, as a person sees them.
#ifndef VEXO_SIM_PANEL_MODEL_H
#define VEXO_SIM_PANEL_MODEL_H

#include <stdint.h>
#include <string.h>

namespace vexo::sim {

class PanelModel {
public:
  virtual ~PanelModel() = default;
  virtual int width() const = 0;   // 128
  virtual int height() const = 0;  // 64
  virtual bool lit(int x, int y) const = 0;  // dark when the display is off

  // Row y as lit() gives it, packed into (width + 7) / 8 bytes, the leftmost
  // pixel in the top bit: for those that copy whole frames, one call a row
  // instead of one a pixel.
  virtual void packed_row(int y, uint8_t *out) const {
    memset(out, 0, (size_t)(width() + 7) / 8);
    for (int x = 0; x < width(); ++x)
      if (lit(x, y)) out[x >> 3] |= (uint8_t)(0x80 >> (x & 7));
  }
};

}  // namespace vexo::sim

#endif
