// Characters from bytes. In UTF-8 a sequence the following bytes do not
// complete is replaced as one, up to the byte that does not fit, and a byte
// that cannot start a sequence on its own; decoding goes on at the byte that
// did not fit, so bad bytes never cost the good text after them. In GBK a
// lead byte without a trail is replaced on its own. The next byte is read
// only once the one before it has been found to be part of the sequence, so
// a NUL always ends the reading.
#include "text/gbk_table.h"
#include "text/text.h"

namespace vexo::text {

namespace {

// ASCII, or a lead byte and a trail byte.
char32_t next_gbk(const unsigned char *&p) {
  unsigned char lead = *p++;
  if (lead < 0x80) return lead;
  if (lead < gbk_lead_first || lead > gbk_lead_last) return replacement_character;
  int trail = gbk_trail_index(*p);  // *p may be the NUL, never past it
  if (trail < 0) return replacement_character;
  char32_t c = gbk_to_unicode[(lead - gbk_lead_first) * gbk_trails + trail];
  // A pair GBK leaves unassigned is one character without a glyph; but an
  // ASCII trail byte is kept for the next character, as the WHATWG decoder
  // does, so that the text after a stray lead byte survives.
  if (c != 0 || *p >= 0x80) ++p;
  return c != 0 ? c : replacement_character;
}

// Well-formed UTF-8 only: no overlong forms, no surrogates, nothing above
// U+10FFFF. The first continuation byte's range rules out all three.
char32_t next_utf8(const unsigned char *&p) {
  unsigned char lead = *p;
  if (lead < 0x80) {
    ++p;
    return lead;
  }
  int continuations;
  char32_t c;
  unsigned char low = 0x80, high = 0xBF;  // the first continuation's range
  if (lead >= 0xC2 && lead <= 0xDF) {
    continuations = 1;
    c = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    continuations = 2;
    c = lead & 0x0F;
    if (lead == 0xE0) low = 0xA0;   // below is overlong
    if (lead == 0xED) high = 0x9F;  // above is a surrogate
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    continuations = 3;
    c = lead & 0x07;
    if (lead == 0xF0) low = 0x90;   // below is overlong
    if (lead == 0xF4) high = 0x8F;  // above is past U+10FFFF
  } else {
    ++p;
    return replacement_character;
  }
  for (int i = 1; i <= continuations; ++i) {
    unsigned char byte = p[i];
    if (byte < low || byte > high) {  // a NUL too
      p += i;  // the maximal subpart: the lead and the continuations that fitted
      return replacement_character;
    }
    c = c << 6 | (byte & 0x3F);
    low = 0x80;
    high = 0xBF;
  }
  p += 1 + continuations;
  return c;
}

}  // namespace

char32_t next_char(const unsigned char *&p, Encoding encoding) {
  return encoding == Encoding::utf8 ? next_utf8(p) : next_gbk(p);
}

}  // namespace vexo::text
