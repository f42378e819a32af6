// Default-ignorable code points: a binary search in their ranges.
#include <algorithm>

#include "text/ignorable_table.h"
#include "text/text.h"

namespace vexo::text {

bool is_default_ignorable(char32_t c) {
  const IgnorableRange *end = ignorable_ranges + ignorable_count;
  const IgnorableRange *at = std::upper_bound(
      ignorable_ranges, end, c, [](char32_t c, const IgnorableRange &r) { return c < r.first; });
  return at != ignorable_ranges && c <= at[-1].last;
}

}  // namespace vexo::text
