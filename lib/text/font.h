// The glyphs of GNU Unifont's Basic Multilingual Plane, generated at build
// time by tools/gen_glyphs.py. Each width has a sorted table of code points
// and the bitmaps in the same order: glyph i of a table is at bits + i * bytes.
#ifndef VEXO_TEXT_FONT_H
#define VEXO_TEXT_FONT_H

#include <stdint.h>

namespace vexo::text::font {

constexpr int half_bytes = 16;  // 8x16, one byte a row
constexpr int full_bytes = 32;  // 16x16, two bytes a row

extern const int half_count;
extern const uint16_t half_codes[];
extern const char half_bits[];

extern const int full_count;
extern const uint16_t full_codes[];
extern const char full_bits[];

// Unifont's combining marks, sorted, and for each how many pixels left of
// the text position its glyph goes (always negative).
extern const int mark_count;
extern const uint16_t mark_codes[];
extern const int8_t mark_offsets[];

}  // namespace vexo::text::font

#endif
