// draw_text against frames built from unifont.hex by the test itself: where
// each glyph lands, wrapping, line feeds, clipping, and that glyphs are ORed
// onto what the frame already holds.
#include <gtest/gtest.h>

#include <limits.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "text/text.h"
#include "text_unifont.h"

using vexo::FrameBytes;
using vexo::frame_height;
using vexo::frame_width;
using vexo::text::draw_text;
using vexo::text::Encoding;

namespace {

// An expected glyph and the place of its corner. Each case lists these by hand, expected_picture
// turns them into pixels, and run compares that picture with what draw_text left in the frame. The
// corner may lie outside the frame, at (-4, -5) or at y 48 with its last rows cut off, because
// clipping is done per pixel later.
struct Placed {
  char32_t c;
  int x, y;  // top-left corner
};

// Glyphs side by side on one row from (x, y), each as wide as the font says.
std::vector<Placed> row(const std::u32string &chars, int x, int y) {
  std::vector<Placed> placed;
  for (char32_t c : chars) {
    placed.push_back({c, x, y});
    // The width comes from the font file, or from U+FFFD's glyph where the file has none for c.
    // There is no wrapping here, so a case that wraps joins one row for each line with operator+.
    x += unifont::glyph(c).width;
  }
  return placed;
}

// The left list is taken by value, so appending to it leaves the caller's list alone. The order of
// the joined glyphs has no effect on the picture, since pixels are only ever set.
std::vector<Placed> operator+(std::vector<Placed> a, const std::vector<Placed> &b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

using Picture = std::vector<std::string>;  // frame_height rows of '#' and '.'

// A frame that already holds something, to see that drawing only adds.
bool background(int x, int y) { return (x * 7 + y * 3) % 5 == 0; }

// Paints the background first and then each glyph, setting '#' and never putting back '.', so
// overlapping glyphs and marks merge as an OR would.
Picture expected_picture(const std::vector<Placed> &placed, bool filled) {
  Picture picture(frame_height, std::string(frame_width, '.'));
  for (int y = 0; y < frame_height; ++y)
    for (int x = 0; x < frame_width; ++x)
      if (filled && background(x, y)) picture[y][x] = '#';
  for (const Placed &p : placed) {
    const unifont::HexGlyph &glyph = unifont::glyph(p.c);
    for (int row = 0; row < 16; ++row)
      for (int column = 0; column < glyph.width; ++column) {
        int x = p.x + column, y = p.y + row;
        // Coordinates are checked before the picture is indexed, which is what clips a glyph at an
        // edge. With p.x = -4, columns 0 to 3 are dropped and column 4 lands at x 0.
        if (glyph.pixel(column, row) && x >= 0 && x < frame_width && y >= 0 && y < frame_height)
          picture[y][x] = '#';
      }
  }
  return picture;
}

// The frame is cleared first because run hands over an uninitialised one. The background then goes
// in through vexo::plot, by the same rule that expected_picture uses, so both sides start from
// equal pixels.
void fill(FrameBytes &frame, bool filled) {
  memset(frame, 0, sizeof frame);
  for (int y = 0; y < frame_height; ++y)
    for (int x = 0; x < frame_width; ++x)
      if (filled && background(x, y)) vexo::plot(frame, x, y, vexo::colour_on);
}

// Reads pixels back through vexo::lit, so nothing here depends on how the frame packs them into
// bytes.
Picture picture_of(const FrameBytes &frame) {
  Picture picture(frame_height, std::string(frame_width, '.'));
  for (int y = 0; y < frame_height; ++y)
    for (int x = 0; x < frame_width; ++x)
      if (vexo::lit(frame, x, y)) picture[y][x] = '#';
  return picture;
}

// Returns an AssertionResult so that a failure prints just the rows that differ, drawn as text,
// and not two whole pictures.
testing::AssertionResult same_picture(const Picture &got, const Picture &want) {
  if (got == want) return testing::AssertionSuccess();
  testing::AssertionResult failure = testing::AssertionFailure();
  failure << "rows that differ (got, then expected):\n";
  for (int y = 0; y < frame_height; ++y)
    if (got[y] != want[y]) failure << y << "\t" << got[y] << "\n\t" << want[y] << "\n";
  return failure;
}

struct DrawCase {
  const char *name;
  Encoding encoding;
  std::string text;
  int x, y;  // where drawing starts
  std::vector<Placed> placed;
  // Where draw_text must leave x and y. This is checked apart from the pixels because the two can
  // disagree: clipped glyphs still advance the position, while combining marks draw without moving
  // it.
  int end_x, end_y;
};

// Draws each case onto a blank and onto a filled frame.
template <size_t N>
void run(const DrawCase (&cases)[N]) {
  for (const DrawCase &c : cases) {
    // The blank frame shows missing and stray pixels. The filled one, with one pixel in five lit,
    // also catches drawing that clears or inverts what was there.
    for (bool filled : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (filled ? ", onto a filled frame" : ""));
      FrameBytes frame;
      fill(frame, filled);
      // Copies, because draw_text moves the position it is given and the case must start from the
      // same place on the second pass.
      int x = c.x, y = c.y;
      draw_text(frame, x, y, c.text.c_str(), c.encoding);
      EXPECT_TRUE(same_picture(picture_of(frame), expected_picture(c.placed, filled)));
      EXPECT_EQ(x, c.end_x);
      EXPECT_EQ(y, c.end_y);
    }
  }
}

TEST(TextDraw, GlyphsLandWhereTheyShould) {
  const Encoding gbk = Encoding::gbk, utf8 = Encoding::utf8;
  // A glyph wraps when x plus its width passes 128: at 120 a half-width glyph ends at 128 and
  // stays, at 121 it would end at 129 and goes to x 0, 16 rows down. The position may rest at 128,
  // as the wrap waits for the next glyph. A line feed also goes to x 0 and adds 16, so two from
  // (5, 5) end at (0, 37).
  const DrawCase cases[] = {
      {"ASCII", gbk, "Hello, world!", 0, 0, row(U"Hello, world!", 0, 0), 104, 0},
      {"the title in GBK", gbk, ">>VexoOLED\xBC\xC6\xCA\xFD<<", 0, 0,
       row(U">>VexoOLED计数<<", 0, 0), 128, 0},
      {"Chinese off the page grid", gbk, "\xCE\xBB\xD6\xC3\xA3\xBA", 28, 28,
       row(U"位置：", 28, 28), 76, 28},
      {"Latin, Greek, Cyrillic", utf8, "Größe ÿ\nΑλφα ωΣ\nЖук ёЯ", 0, 3,
       row(U"Größe ÿ", 0, 3) + row(U"Αλφα ωΣ", 0, 19) + row(U"Жук ёЯ", 0, 35), 48, 35},
      {"line feeds", gbk, "ab\ncd", 40, 4, row(U"ab", 40, 4) + row(U"cd", 0, 20), 16, 20},
      {"line feeds alone", gbk, "\n\n", 5, 5, {}, 0, 37},
      {"other control characters are glyphs", gbk, "\t\r", 0, 0, row(U"\t\r", 0, 0), 32, 0},
      {"half width wraps", gbk, "AB", 120, 10, row(U"A", 120, 10) + row(U"B", 0, 26), 8, 26},
      {"half width that would cross", gbk, "A", 121, 0, row(U"A", 0, 16), 8, 16},
      {"full width fits exactly", utf8, "计", 112, 0, row(U"计", 112, 0), 128, 0},
      {"full width that would cross", utf8, "计", 113, 0, row(U"计", 0, 16), 16, 16},
      {"full width after half width", utf8, "a计", 112, 0, row(U"a", 112, 0) + row(U"计", 0, 16),
       16, 16},
      {"a long line", gbk, "abcdefghijklmnopqrst", 0, 0,
       row(U"abcdefghijklmnop", 0, 0) + row(U"qrst", 0, 16), 32, 16},
      {"clipped at the bottom", utf8, "gy计", 0, 56, row(U"gy计", 0, 56), 32, 56},
      {"wrapped below the frame", gbk, "ab", 120, 48, row(U"a", 120, 48), 8, 64},
      {"wholly below the frame", gbk, "ab", 0, 64, {}, 16, 64},
      {"clipped at the top and left", gbk, "ab", -4, -5, row(U"ab", -4, -5), 12, -5},
      {"bad UTF-8, one glyph a maximal subpart", utf8, "\xE4\xBD" "a\x80\xF0\x9F", 0, 0,
       row(U"\uFFFDa\uFFFD\uFFFD", 0, 0), 32, 0},
      {"outside the BMP", utf8, "\xF0\x9F\x98\x80!", 0, 0, row(U"\uFFFD!", 0, 0), 16, 0},
      {"no glyph in the font", utf8, "\xEE\x80\x80", 0, 0, row(U"\uFFFD", 0, 0), 8, 0},
      {"unassigned GBK", gbk, "\xA1\x40", 0, 0, row(U"\uFFFD@", 0, 0), 16, 0},
  };
  run(cases);
}

// The code points the Unicode Character Database's DerivedCoreProperties.txt
// gives Default_Ignorable_Code_Point, read by the test itself.
std::vector<char32_t> default_ignorables() {
  std::ifstream file(VEXO_UNICODE_PROPERTIES);
  if (!file) throw std::runtime_error("cannot read " VEXO_UNICODE_PROPERTIES);
  std::vector<char32_t> codes;
  std::string line;
  while (std::getline(file, line)) {
    // The property's name also occurs in the file's own comment lines, which start with '#' and
    // hold no code point.
    if (line.find("; Default_Ignorable_Code_Point") == std::string::npos || line[0] == '#') continue;
    size_t dots = line.find("..");
    char32_t first = (char32_t)std::stoul(line, nullptr, 16);
    // A range has ".." before the semicolon; a single code point does not, though dots may turn up
    // later in its trailing comment. If there are none, dots is npos, the largest size_t, so the
    // comparison is false and last equals first.
    char32_t last = dots < line.find(';') ? (char32_t)std::stoul(line.substr(dots + 2), nullptr, 16) : first;
    for (char32_t c = first; c <= last; ++c) codes.push_back(c);
  }
  return codes;
}

// Encodes in the shortest form, without checking for surrogates or values past U+10FFFF. U+200B,
// for example, takes the third branch and gives E2 80 8B.
std::string utf8_of(char32_t c) {
  if (c < 0x80) return std::string(1, (char)c);
  if (c < 0x800) return {(char)(0xC0 | c >> 6), (char)(0x80 | (c & 0x3F))};
  if (c < 0x10000)
    return {(char)(0xE0 | c >> 12), (char)(0x80 | (c >> 6 & 0x3F)), (char)(0x80 | (c & 0x3F))};
  return {(char)(0xF0 | c >> 18), (char)(0x80 | (c >> 12 & 0x3F)), (char)(0x80 | (c >> 6 & 0x3F)),
          (char)(0x80 | (c & 0x3F))};
}

// Every default-ignorable code point, between two letters: nothing drawn,
// the position unmoved.
TEST(TextDraw, EveryDefaultIgnorableDrawsNothing) {
  std::vector<char32_t> ignorables = default_ignorables();
  // An empty or nearly empty list would let the loop below pass without having tested anything.
  ASSERT_GT(ignorables.size(), 4000u);  // sanity of the reading
  const Picture want = expected_picture(row(U"ab", 0, 0), false);
  for (char32_t c : ignorables) {
    FrameBytes frame{};
    int x = 0, y = 0;
    draw_text(frame, x, y, ("a" + utf8_of(c) + "b").c_str(), Encoding::utf8);
    // ASSERT rather than EXPECT, so the first bad code point ends the test instead of thousands of
    // pictures being printed.
    ASSERT_TRUE(same_picture(picture_of(frame), want)) << "U+" << std::hex << (unsigned)c;
    ASSERT_EQ(x, 16) << "U+" << std::hex << (unsigned)c;
  }
}

TEST(TextDraw, InvisibleCharactersInText) {
  const Encoding gbk = Encoding::gbk, utf8 = Encoding::utf8;
  // An ignorable must not come between a mark and its letter: in "e", ZWJ, acute, the mark still
  // lands on the e at x 0. The two joined emoji lie outside the BMP, so each shows as an 8-pixel
  // replacement glyph and just the joiner vanishes.
  const DrawCase cases[] = {
      {"a heart and its emoji selector", utf8, "\u2764\uFE0F!", 0, 0, row(U"\u2764!", 0, 0), 24, 0},
      {"emoji joined by ZWJ", utf8, "\U0001F468\u200D\U0001F469", 0, 0, row(U"\uFFFD\uFFFD", 0, 0), 16, 0},
      {"a byte order mark first", utf8, "\uFEFFab", 0, 0, row(U"ab", 0, 0), 16, 0},
      {"soft hyphen, zero width space, word joiner", utf8, "a\u00ADb\u200Bc\u2060d", 0, 0,
       row(U"abcd", 0, 0), 32, 0},
      {"before a combining mark", utf8, "e\u200D\u0301", 0, 0, row(U"e", 0, 0) + row(U"\u0301", 0, 0),
       8, 0},
      {"at the right edge: no wrap", utf8, "abcdefghijklmnop\u200B", 0, 0, row(U"abcdefghijklmnop", 0, 0),
       128, 0},
      {"control characters keep their glyphs", utf8, "\x01\x1B\x7F\u0085", 0, 0,
       row(U"\x01\x1B\x7F\u0085", 0, 0), 64, 0},
      {"GB18030's zero width space and emoji selector in GBK", gbk, "a\x81\x36\xA4\x37\x84\x31\x82\x35" "b",
       0, 0, row(U"ab", 0, 0), 16, 0},
      {"GB18030's four bytes in GBK", gbk, "\x81\x30\x8B\x37\x94\x39\xFC\x36", 0, 0,
       row(U"\u00FF\uFFFD", 0, 0), 16, 0},
  };
  run(cases);
}

// Combining marks where Unifont puts them: each mark's glyph at the offset
// plane00-combining.txt gives it, the position unmoved.
TEST(TextDraw, CombiningMarksGoOverTheGlyphBefore) {
  const Encoding utf8 = Encoding::utf8;
  // The coordinates below were worked out from these offsets. Should the font file give others,
  // the test stops here rather than reporting puzzling pixels.
  ASSERT_EQ(unifont::combining().at(0x0301), -8);
  ASSERT_EQ(unifont::combining().at(0x093F), -16);
  ASSERT_EQ(unifont::combining().at(0x20DD), -12);
  ASSERT_EQ(unifont::combining().at(0x05B0), 0);  // a right-to-left mark
  // A mark is drawn at the current x plus its offset. After the full-width glyph x is 16, so the
  // acute goes to 8; after "ab" the enclosing mark goes to 16 - 12 = 4. The right-to-left mark has
  // 0 in the file but is expected one mark width back, at 8 - 8 = 0. At x 0 there is no room to
  // step back, so the mark takes a cell and advances like a letter.
  const DrawCase cases[] = {
      {"a decomposed e acute", utf8, "e\u0301!", 0, 0, row(U"e!", 0, 0) + row(U"\u0301", 0, 0), 16, 0},
      {"two marks on one letter", utf8, "a\u0301\u0323b", 8, 4,
       row(U"ab", 8, 4) + row(U"\u0301", 8, 4) + row(U"\u0323", 8, 4), 24, 4},
      {"over the right half of a full-width glyph", utf8, "计\u0301", 0, 0,
       row(U"计", 0, 0) + row(U"\u0301", 8, 0), 16, 0},
      {"a wide mark", utf8, "\u0915\u093F", 0, 0, row(U"\u0915", 0, 0) + row(U"\u093F", 0, 0), 16, 0},
      {"an enclosing mark, 12 pixels back", utf8, "ab\u20DD", 0, 0,
       row(U"ab", 0, 0) + row(U"\u20DD", 4, 0), 16, 0},
      {"a right-to-left mark over the letter before", utf8, "\u05D0\u05B0", 0, 0,
       row(U"\u05D0", 0, 0) + row(U"\u05B0", 0, 0), 8, 0},
      {"at the right edge: no wrap", utf8, "abcdefghijklmnop\u0301", 0, 0,
       row(U"abcdefghijklmnop", 0, 0) + row(U"\u0301", 120, 0), 128, 0},
      {"after a wrap, over the glyph it wrapped", utf8, "ab\u0301", 120, 0,
       row(U"a", 120, 0) + row(U"b", 0, 16) + row(U"\u0301", 0, 16), 8, 16},
      {"at the left edge: a cell of its own", utf8, "x\n\u0301y", 0, 0,
       row(U"x", 0, 0) + row(U"\u0301y", 0, 16), 16, 16},
      {"GBK has no marks", Encoding::gbk, "e\xA8\xA6", 0, 0, row(U"e\u00E9", 0, 0), 16, 0},
  };
  run(cases);
}

// However far text runs down, and from wherever it starts, the position
// stays a sound number and drawing goes on from it.
TEST(TextDraw, PositionNeverOverflows) {
  FrameBytes frame{};
  int x = 0, y = 0;
  std::string lines(100000, '\n');
  draw_text(frame, x, y, lines.c_str(), Encoding::gbk);
  // Just a lower bound: y may be held at some limit below the frame instead of growing by 16 for
  // each line feed.
  EXPECT_GE(y, frame_height);
  int far = y;
  draw_text(frame, x, y, "\nab", Encoding::gbk);
  // Going on from there must not bring y back up, where the text would reappear in the frame.
  EXPECT_GE(y, far);
  EXPECT_EQ(x, 16);

  // From INT_MAX, adding even one glyph's width or one line's height would overflow a signed int.
  // The line feed then has to bring x back to 0, so that "b" leaves it at 8.
  x = INT_MAX;
  y = INT_MAX;
  draw_text(frame, x, y, "a\nb", Encoding::gbk);
  EXPECT_EQ(x, 8);
  EXPECT_GE(y, frame_height);
  // The frame has served all three calls, so this shows that none of them drew a pixel.
  FrameBytes blank{};
  EXPECT_EQ(memcmp(frame, blank, sizeof frame), 0);
}

// Text whose NUL is the last byte of a read-only page, with nothing mapped
// after it: reading past the NUL or writing to the text would fault.
class GuardedText {
public:
  GuardedText() : page_((size_t)sysconf(_SC_PAGESIZE)) {
    void *p = mmap(nullptr, 2 * page_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) throw std::runtime_error("mmap");
    base_ = (char *)p;
    // The second page becomes the guard: touching it kills the test process, so an overrun cannot
    // go unnoticed.
    mprotect(base_ + page_, page_, PROT_NONE);
  }
  ~GuardedText() { munmap(base_, 2 * page_); }

  // Places the text so that its NUL is the page's last byte: five bytes start 6 before the end.
  // Text and NUL must fit in one page. The pointer is good until the next hold, which overwrites
  // the same page, or until this object is destroyed.
  const char *hold(const std::string &text) {
    // The previous hold left the page read-only, so without this the copy for a second text would
    // fault.
    mprotect(base_, page_, PROT_READ | PROT_WRITE);
    char *at = base_ + page_ - text.size() - 1;
    memcpy(at, text.c_str(), text.size() + 1);
    mprotect(base_, page_, PROT_READ);
    return at;
  }

private:
  size_t page_;
  char *base_;
};

// There is nothing to compare: the test passes if every call returns without a fault.
TEST(TextDraw, NeverTouchesTheTextBeyondReadingUpToItsNul) {
  // Most of these end inside a character. After "\xE4", which announces three bytes, only the NUL
  // is readable, so a decoder that skipped ahead by the announced length would land in the guard
  // page. The empty text has its NUL as the one readable byte.
  const struct {
    Encoding encoding;
    std::string text;
  } cases[] = {
      {Encoding::utf8, "end \xE4"},
      {Encoding::utf8, "end \xF0\x9F\x98"},
      {Encoding::utf8, "end \xE4\xBD"},
      {Encoding::gbk, "end \xBC"},
      {Encoding::gbk, "\xBC\xC6\xCA\xFD\n"},
      {Encoding::utf8, ""},
  };
  GuardedText guarded;
  for (const auto &c : cases) {
    FrameBytes frame{};
    int x = 0, y = 0;
    draw_text(frame, x, y, guarded.hold(c.text), c.encoding);
  }
}

}  // namespace
