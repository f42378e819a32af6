// The display frame in the controller's own layout: 8 pages of 128 columns,
// bit b of byte [page][x] is pixel (x, 8 * page + b).
#ifndef VEXO_TEXT_RASTER_H
#define VEXO_TEXT_RASTER_H

#include <stdint.h>

namespace vexo {

constexpr int frame_width = 128;
constexpr int frame_height = 64;
constexpr int frame_pages = frame_height / 8;
using FrameBytes = uint8_t[frame_pages][frame_width];

enum Colour : unsigned char { colour_off = 0, colour_on = 1, colour_invert = 2 };

// Points outside the frame and other colours are ignored.
inline void plot(FrameBytes &frame, int x, int y, unsigned colour) {
  if (x < 0 || x >= frame_width || y < 0 || y >= frame_height) return;
  uint8_t bit = (uint8_t)(1u << (y & 7));
  uint8_t &byte = frame[y >> 3][x];
  switch (colour) {
    case colour_off: byte &= (uint8_t)~bit; break;
    case colour_on: byte |= bit; break;
    case colour_invert: byte ^= bit; break;
    default: break;
  }
}

inline bool lit(const FrameBytes &frame, int x, int y) {
  return (frame[y >> 3][x] >> (y & 7)) & 1;
}

}  // namespace vexo

#endif
