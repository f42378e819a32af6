// Text into a frame: bytes decoded as GBK or UTF-8, drawn with Unifont glyphs.
#ifndef VEXO_TEXT_TEXT_H
#define VEXO_TEXT_TEXT_H

#include <stdint.h>

#include "text/raster.h"

namespace vexo::text {

enum class Encoding : uint8_t { gbk = 0, utf8 = 1 };

constexpr char32_t replacement_character = 0xFFFD;

// Decodes one character at *p, which is not NUL, and moves p past the bytes
// it used. Ill-formed UTF-8 gives one U+FFFD for each maximal subpart (the
// longest start of a well-formed sequence, or else one byte), as the Unicode
// Standard (3.9) and the WHATWG decoder do. GBK is two-byte GBK with
// GB18030's four-byte sequences (lead, digit, lead, digit) beside it, each
// one character. A GBK pair of a lead and a trail byte that GBK leaves
// unassigned is one U+FFFD, except that an ASCII trail byte is left for the
// next call; so is an unassigned four-byte sequence. Never reads past a NUL.
char32_t next_char(const unsigned char *&p, Encoding encoding);

// Unicode's Default_Ignorable_Code_Point: joiners, variation selectors, the
// byte order mark, the soft hyphen and the like, which a renderer that does
// not act on them draws as nothing. Control characters are not among them.
bool is_default_ignorable(char32_t c);

// A glyph of GNU Unifont: 16 rows, width 8 or 16, row-major, most
// significant bit leftmost, width / 8 bytes a row.
struct Glyph {
  uint8_t width;
  const uint8_t *rows;
  // A combining mark's glyph goes this many pixels left of the text
  // position, over the glyph before it, and the position stays; 0 for every
  // other glyph.
  int8_t offset;
};

// The glyph of c; the replacement glyph when the font has none.
Glyph glyph_of(char32_t c);

constexpr int line_height = 16;

// Draws text at (x, y), the glyph's top-left corner, and leaves (x, y) after
// it. "\n" goes to the left edge one line lower; a default-ignorable code
// point draws nothing and leaves the position as it is; a glyph that would cross
// the right edge goes there first. A combining mark goes over the glyph
// before it, or, at the left edge, where nothing is before it, takes a cell
// of its own. Pixels outside the frame are not drawn;
// the position may run past it.
void draw_text(FrameBytes &frame, int &x, int &y, const char *text, Encoding encoding);

}  // namespace vexo::text

#endif
