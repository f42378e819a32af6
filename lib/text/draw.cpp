// Text into the frame. Glyphs are stored a row to a byte, the frame a column
// to a byte, so each 8x8 block of a glyph is transposed on the way.
#include "text/text.h"

namespace vexo::text {

namespace {

// Far past the frame, and far from overflowing however many lines follow.
constexpr int position_limit = 1 << 20;

int next_line(int y) { return y < position_limit ? y + line_height : y; }

// The eight rows rows[0], rows[stride], ... (leftmost pixel in the top bit)
// as eight columns: byte 7 - c of the result is column c, row r in bit r.
// The transpose swaps bit 8r + j with bit 8j + r in three rounds of
// exchanges: 1x1, 2x2 and then 4x4 blocks across the diagonal.
uint64_t transpose(const uint8_t *rows, int stride) {
  uint64_t m = 0;
  for (int r = 0; r < 8; ++r) m |= (uint64_t)rows[r * stride] << (8 * r);
  uint64_t t;
  t = (m ^ (m >> 7)) & 0x00AA00AA00AA00AAull;
  m ^= t ^ (t << 7);
  t = (m ^ (m >> 14)) & 0x0000CCCC0000CCCCull;
  m ^= t ^ (t << 14);
  t = (m ^ (m >> 28)) & 0x00000000F0F0F0F0ull;
  m ^= t ^ (t << 28);
  return m;
}

// ORs the glyph's set pixels into the frame with its top-left at (x, y),
// leaving out what falls outside. The caller has checked that some row of
// it lies in the frame.
void blit(FrameBytes &frame, int x, int y, Glyph glyph) {
  int stride = glyph.width / 8;
  int drop = 0;  // rows above the frame
  if (y < 0) {
    drop = -y;
    y = 0;
  }
  int page = y >> 3, shift = y & 7;
  for (int block = 0; block < stride; ++block) {
    uint64_t top = transpose(glyph.rows + block, stride);
    uint64_t bottom = transpose(glyph.rows + 8 * stride + block, stride);
    for (int c = 0; c < 8; ++c) {
      int column = x + 8 * block + c;
      if (column < 0 || column >= frame_width) continue;
      int byte = 8 * (7 - c);
      uint32_t bits = (uint32_t)((top >> byte) & 0xFF) | (uint32_t)((bottom >> byte) & 0xFF) << 8;
      bits = (bits >> drop) << shift;
      for (int p = page; bits != 0 && p < frame_pages; ++p, bits >>= 8)
        frame[p][column] |= (uint8_t)bits;
    }
  }
}

}  // namespace

void draw_text(FrameBytes &frame, int &x, int &y, const char *text, Encoding encoding) {
  const unsigned char *p = (const unsigned char *)text;
  while (*p) {
    if (*p == '\n') {
      ++p;
      x = 0;
      y = next_line(y);
      continue;
    }
    char32_t c = next_char(p, encoding);
    if (is_default_ignorable(c)) continue;
    Glyph glyph = glyph_of(c);
    if (glyph.offset != 0 && x > 0) {
      // Over the glyph before it, even one at the right edge: no wrap.
      int mark_x = x + glyph.offset;
      if (y < frame_height && y > -line_height && mark_x > -glyph.width) blit(frame, mark_x, y, glyph);
      continue;
    }
    if (x > frame_width - glyph.width) {
      x = 0;
      y = next_line(y);
    }
    if (y < frame_height && y > -line_height && x > -glyph.width) blit(frame, x, y, glyph);
    x += glyph.width;
  }
}

}  // namespace vexo::text
