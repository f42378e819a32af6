// Any bytes drawn as text, in either encoding, from any text position: the
// drawing stays inside the frame, the decoder never reads past the NUL, and
// every character it gives has a glyph of a width the drawing knows.
//
// Input: encoding (1 byte: bit 0 set for UTF-8), x and y (4 bytes each,
// little-endian, any int), then the text.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

#include "text/text.h"

using namespace vexo;
using text::Encoding;

namespace {

int32_t int_at(const uint8_t *p) { return (int32_t)((uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24); }

bool is_scalar_value(char32_t c) { return c <= 0x10FFFF && (c < 0xD800 || c > 0xDFFF); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 9) return 0;
  Encoding encoding = data[0] & 1 ? Encoding::utf8 : Encoding::gbk;
  int x = int_at(data + 1), y = int_at(data + 5);

  // The text in a buffer of exactly its own size, so that a read past its
  // NUL is a read past the buffer.
  std::vector<unsigned char> text(data + 9, data + size);
  text.push_back('\0');
  const unsigned char *end = text.data() + strlen((const char *)text.data());

  for (const unsigned char *p = text.data(); *p;) {
    const unsigned char *before = p;
    char32_t c = text::next_char(p, encoding);
    if (p <= before || p > end || !is_scalar_value(c)) abort();
    text::Glyph glyph = text::glyph_of(c);
    if (!glyph.rows || (glyph.width != 8 && glyph.width != 16)) abort();
  }

  // On the heap, so that a write past the frame is a write past the block.
  FrameBytes *frame = (FrameBytes *)calloc(1, sizeof(FrameBytes));
  text::draw_text(*frame, x, y, (const char *)text.data(), encoding);
  free(frame);
  return 0;
}
