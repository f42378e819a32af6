// The generated glyph table against unifont.hex itself.
#include <gtest/gtest.h>

#include <string.h>

#include "text/text.h"
#include "text_unifont.h"

using vexo::text::Glyph;
using vexo::text::glyph_of;

namespace {

testing::AssertionResult same_glyph(char32_t c, Glyph got, const unifont::HexGlyph &want) {
  if (got.width != want.width)
    return testing::AssertionFailure() << "U+" << std::hex << (unsigned)c << ": width "
                                       << std::dec << (int)got.width << ", not " << want.width;
  if (memcmp(got.rows, want.bytes.data(), want.bytes.size()) != 0)
    return testing::AssertionFailure() << "U+" << std::hex << (unsigned)c << ": other pixels";
  return testing::AssertionSuccess();
}

TEST(TextGlyph, EveryGlyphOfTheFileIsBuiltIn) {
  for (const auto &[code, glyph] : unifont::glyphs()) ASSERT_TRUE(same_glyph(code, glyph_of(code), glyph));
}

TEST(TextGlyph, CodePointsWithoutAGlyphGetTheReplacementGlyph) {
  const unifont::HexGlyph &replacement = unifont::glyphs().at(0xFFFD);
  for (char32_t c = 0; c <= 0xFFFF; ++c)
    if (!unifont::glyphs().count(c)) {
      ASSERT_TRUE(same_glyph(c, glyph_of(c), replacement));
    }
  // Past the BMP, where the built-in font ends, and past Unicode.
  for (char32_t c : {0x10000u, 0x1F600u, 0x10FFFFu, 0x110000u, 0xFFFFFFFFu})
    EXPECT_TRUE(same_glyph(c, glyph_of(c), replacement));
}

// The marks' offsets as plane00-combining.txt gives them; the right-to-left
// scripts' marks, 0 there, one mark width back; every other glyph none.
TEST(TextGlyph, CombiningMarksHaveUnifontsOffsets) {
  int marks = 0;
  for (const auto &[code, glyph] : unifont::glyphs()) {
    auto mark = unifont::combining().find(code);
    int want = mark == unifont::combining().end() ? 0 : mark->second != 0 ? mark->second : -glyph.width;
    marks += want != 0;
    ASSERT_EQ(glyph_of(code).offset, want) << "U+" << std::hex << (unsigned)code;
  }
  EXPECT_GT(marks, 1000);  // the oracle itself: Unifont has some 1300
  EXPECT_EQ(glyph_of(0x110000).offset, 0);
}

}  // namespace
