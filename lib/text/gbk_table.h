// Two-byte GBK as a dense table, generated at build time by tools/gen_gbk.py.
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

}  // namespace vexo::text

#endif
