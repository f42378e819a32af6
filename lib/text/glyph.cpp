// Glyph lookup: a binary search in each width's table of code points.
#include <algorithm>

#include "text/font.h"
#include "text/text.h"

namespace vexo::text {

namespace {

// The index of c in a sorted table, or -1.
int find(const uint16_t *codes, int count, char32_t c) {
  const uint16_t *end = codes + count;
  const uint16_t *at = std::lower_bound(codes, end, c);
  return at != end && *at == c ? (int)(at - codes) : -1;
}

Glyph lookup(char32_t c) {
  if (c > 0xFFFF) return {0, nullptr, 0};  // the font is the BMP's only
  int mark = find(font::mark_codes, font::mark_count, c);
  int8_t offset = mark >= 0 ? font::mark_offsets[mark] : 0;
  int i = find(font::half_codes, font::half_count, c);
  if (i >= 0) return {8, (const uint8_t *)font::half_bits + i * font::half_bytes, offset};
  i = find(font::full_codes, font::full_count, c);
  if (i >= 0) return {16, (const uint8_t *)font::full_bits + i * font::full_bytes, offset};
  return {0, nullptr, 0};
}

}  // namespace

Glyph glyph_of(char32_t c) {
  Glyph glyph = lookup(c);
  return glyph.rows ? glyph : lookup(replacement_character);
}

}  // namespace vexo::text
