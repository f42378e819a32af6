// Unicode's default-ignorable code points as sorted ranges, generated at
// build time by tools/gen_ignorables.py.
#ifndef VEXO_TEXT_IGNORABLE_TABLE_H
#define VEXO_TEXT_IGNORABLE_TABLE_H

namespace vexo::text {

struct IgnorableRange {
  char32_t first, last;
};
extern const int ignorable_count;
extern const IgnorableRange ignorable_ranges[];

}  // namespace vexo::text

#endif
