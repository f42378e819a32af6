// Characters from bytes. In UTF-8 a sequence the following bytes do not
// complete is replaced as one, up to the byte that does not fit, and a byte
// that cannot start a sequence on its own; decoding goes on at the byte that
// did not fit, so bad bytes never cost the good text after them. In GBK a
// lead byte without a trail is replaced on its own, and so is the lead of a
// four-byte sequence whose third or fourth byte does not fit, as the WHATWG
// decoder does: the digit after it is then text. The next byte is read
// only once the one before it has been found to be part of the sequence, so
// a NUL always ends the reading.
#include <algorithm>

#include "text/gbk_table.h"
#include "text/text.h"

namespace vexo::text {

namespace {

bool is_lead(unsigned char byte) { return byte >= gbk_lead_first && byte <= gbk_lead_last; }

bool is_digit(unsigned char byte) {
  return byte >= gb18030_digit_first && byte <= gb18030_digit_last;
}

// The character of GB18030's four-byte sequence number n, or 0.
char32_t four_byte_char(long n) {
  if (n < gb18030_bmp_end) {
    const Gb18030Stretch *end = gb18030_stretches + gb18030_stretch_count;
    const Gb18030Stretch *at =
        std::upper_bound(gb18030_stretches, end, n,
                         [](long n, const Gb18030Stretch &s) { return n < s.first; }) - 1;
    return at->code != 0 ? at->code + (char32_t)(n - at->first) : 0;
  }
  long beyond = n - gb18030_beyond_bmp_start;
  return beyond >= 0 && beyond <= 0x10FFFF - 0x10000 ? 0x10000 + (char32_t)beyond : 0;
}

// ASCII, a lead byte and a trail byte, or GB18030's four bytes: a lead, a
// digit, a lead and a digit.
char32_t next_gbk(const unsigned char *&p) {
  unsigned char lead = *p++;
  if (lead < 0x80) return lead;
  if (!is_lead(lead)) return replacement_character;
  if (is_digit(p[0])) {
    if (!is_lead(p[1]) || !is_digit(p[2])) return replacement_character;
    long n = (((lead - gbk_lead_first) * 10L + (p[0] - gb18030_digit_first)) * 126 +
              (p[1] - gbk_lead_first)) * 10 + (p[2] - gb18030_digit_first);
    p += 3;
    char32_t c = four_byte_char(n);
    return c != 0 ? c : replacement_character;
  }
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
