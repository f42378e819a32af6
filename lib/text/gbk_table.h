// Two-byte GBK as a dense table, and GB18030's four-byte sequences of the
// BMP as stretches, generated at build time by tools/gen_gbk.py.
#ifndef VEXO_TEXT_GBK_TABLE_H
#define VEXO_TEXT_GBK_TABLE_H

#include <stdint.h>

namespace vexo::text {

constexpr int gbk_lead_first = 0x81, gbk_lead_last = 0xFE;
constexpr int gbk_leads = gbk_lead_last - gbk_lead_first + 1;  // 126
constexpr int gbk_trails = 190;  // 0x40 to 0x7E, then 0x80 to 0xFE

// The code point of lead byte gbk_lead_first + i and trail index j at
// [i * gbk_trails + j]; 0 where GBK has no character.
extern const uint16_t gbk_to_unicode[gbk_leads * gbk_trails];

// The index of a trail byte, or -1 for a byte that cannot follow a lead.
inline int gbk_trail_index(unsigned char trail) {
  if (trail >= 0x40 && trail <= 0x7E) return trail - 0x40;
  if (trail >= 0x80 && trail <= 0xFE) return trail - 0x41;
  return -1;
}

// GB18030 numbers its four-byte sequences lead, digit, lead, digit from
// 81 30 81 30 on. Those numbered from gb18030_bmp_end to
// gb18030_beyond_bmp_start are unassigned, and from there on they are
// U+10000 on, in order.
constexpr int gb18030_digit_first = 0x30, gb18030_digit_last = 0x39;
constexpr long gb18030_bmp_end = 39420;
constexpr long gb18030_beyond_bmp_start = 189000;  // 90 30 81 30

// The sequences of the BMP in stretches of consecutive code points: from
// `first` until the next stretch's, sequence first + k is code + k, or
// nothing where code is 0. Sorted; the last one starts at gb18030_bmp_end.
struct Gb18030Stretch {
  uint16_t first;
  uint16_t code;
};
extern const int gb18030_stretch_count;
extern const Gb18030Stretch gb18030_stretches[];

}  // namespace vexo::text

#endif
