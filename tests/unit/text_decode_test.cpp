// Decoding GBK and UTF-8: the GBK table and GB18030's four-byte sequences
// against the C library's iconv, code by code, and malformed input: one
// replacement a bad GBK byte, one a maximal subpart of ill-formed UTF-8.
#include <gtest/gtest.h>

#include <iconv.h>
#include <stdio.h>

#include <string>
#include <vector>

#include "text/text.h"

using vexo::text::Encoding;
using vexo::text::next_char;

namespace {

constexpr char32_t bad = 0xFFFD;

// Every character of a NUL-terminated text, as draw_text decodes it.
std::u32string decode(const std::string &bytes, Encoding encoding) {
  std::u32string out;
  const unsigned char *p = (const unsigned char *)bytes.c_str();
  while (*p) out += next_char(p, encoding);
  return out;
}

// iconv's reading of a few bytes: one character, or 0 where it refuses.
class Iconv {
public:
  explicit Iconv(const char *from) : cd_(iconv_open("UTF-32LE", from)) {}
  ~Iconv() {
    if (ok()) iconv_close(cd_);
  }
  bool ok() const { return cd_ != (iconv_t)-1; }

  char32_t operator()(std::string bytes) {
    unsigned char out[8];
    char *in_at = &bytes[0], *out_at = (char *)out;
    size_t in_left = bytes.size(), out_left = sizeof out;
    iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    if (iconv(cd_, &in_at, &in_left, &out_at, &out_left) == (size_t)-1) return 0;
    if (in_left != 0 || out_left != 4) return 0;  // not one character from all the bytes
    return (char32_t)out[0] | (char32_t)out[1] << 8 | (char32_t)out[2] << 16 | (char32_t)out[3] << 24;
  }

private:
  iconv_t cd_;
};

std::string hex(const std::string &bytes) {
  std::string out;
  char byte[4];
  for (unsigned char b : bytes) {
    snprintf(byte, sizeof byte, "%02X", b);
    out += byte;
  }
  return out;
}

TEST(TextDecode, EveryTwoByteGbkCodeDecodesAsIconvDoes) {
  Iconv gbk("GBK");
  ASSERT_TRUE(gbk.ok()) << "iconv has no GBK";
  int characters = 0;
  for (int lead = 0x81; lead <= 0xFE; ++lead) {
    for (int trail = 0x40; trail <= 0xFE; ++trail) {
      if (trail == 0x7F) continue;
      std::string bytes{(char)lead, (char)trail};
      char32_t want = gbk(bytes);
      std::u32string got = decode(bytes, Encoding::gbk);
      if (want != 0) {
        ++characters;
        ASSERT_EQ(got, std::u32string(1, want)) << "GBK " << hex(bytes);
      } else if (trail >= 0x80) {
        ASSERT_EQ(got, std::u32string(1, bad)) << "GBK " << hex(bytes) << " is unassigned";
      } else {
        // An unassigned pair with an ASCII trail: the trail byte survives.
        ASSERT_EQ(got, (std::u32string{bad, (char32_t)trail})) << "GBK " << hex(bytes) << " is unassigned";
      }
    }
  }
  // Sanity of the oracle itself: GBK has some twenty thousand two-byte characters.
  EXPECT_GT(characters, 20000);
}

// GB18030's four-byte sequences: lead, digit, lead, digit.
std::string four_bytes(long number) {
  long b4 = number % 10, b3 = number / 10 % 126, b2 = number / 1260 % 10, b1 = number / 12600;
  return {(char)(0x81 + b1), (char)(0x30 + b2), (char)(0x81 + b3), (char)(0x30 + b4)};
}

// Every four-byte sequence of the BMP, and the edges and a sample of those
// beyond it, as iconv's GB18030 reads them: one character, or one
// replacement for all four bytes where iconv refuses them.
TEST(TextDecode, EveryFourByteGb18030SequenceDecodesAsIconvDoes) {
  Iconv gb18030("GB18030");
  ASSERT_TRUE(gb18030.ok()) << "iconv has no GB18030";
  std::vector<long> numbers;
  auto add = [&](long from, long to, long step) {
    for (long n = from; n < to; n += step) numbers.push_back(n);
  };
  const long bmp_end = 39420, beyond = 189000, beyond_end = beyond + 0x100000, all = 126L * 10 * 126 * 10;
  add(0, bmp_end + 10, 1);                     // the BMP, and just past it
  add(bmp_end + 10, beyond - 10, 997);         // nothing up to U+10000
  add(beyond - 10, beyond + 10, 1);            // around U+10000
  add(beyond + 10, beyond_end - 10, 101);      // to U+10FFFF
  add(beyond_end - 10, beyond_end + 10, 1);    // around U+10FFFF
  add(beyond_end + 10, all, 1009);             // nothing after it
  int characters = 0;
  for (long n : numbers) {
    std::string bytes = four_bytes(n);
    char32_t want = gb18030(bytes);
    if (want != 0) ++characters;
    ASSERT_EQ(decode(bytes, Encoding::gbk), std::u32string(1, want != 0 ? want : bad))
        << "GB18030 " << hex(bytes);
  }
  EXPECT_GT(characters, 39000 + 10000);
  EXPECT_EQ(decode("\x94\x39\xFC\x36", Encoding::gbk), U"\U0001F600");
}

TEST(TextDecode, AsciiIsItselfInBothEncodings) {
  for (int c = 1; c < 0x80; ++c) {
    std::string bytes(1, (char)c);
    EXPECT_EQ(decode(bytes, Encoding::gbk), std::u32string(1, (char32_t)c));
    EXPECT_EQ(decode(bytes, Encoding::utf8), std::u32string(1, (char32_t)c));
  }
}

struct Case {
  const char *what;
  std::string bytes;
  std::u32string want;
};

void expect_decodes(const std::vector<Case> &cases, Encoding encoding) {
  for (const Case &c : cases) EXPECT_EQ(decode(c.bytes, encoding), c.want) << c.what;
}

TEST(TextDecode, GbkOneReplacementPerBadByte) {
  expect_decodes(
      {
          {"the title", ">>VexoOLED\xBC\xC6\xCA\xFD<<", U">>VexoOLED计数<<"},
          {"the position label", "\xCE\xBB\xD6\xC3\xA3\xBA", U"位置："},
          // glibc reads a lone 0x80 as the euro sign, as Windows code page
          // 936 does; GBK itself has no single byte above ASCII.
          {"0x80 alone", "\x80" "a", {bad, 'a'}},
          {"0xFF alone", "\xFF" "a", {bad, 'a'}},
          {"a lead at the end", "a\xC4", {'a', bad}},
          {"a lead before a control", "\xC4\n", {bad, '\n'}},
          {"a lead before 0x7F", "\xC4\x7F", {bad, 0x7F}},
          {"a lead before 0xFF", "\xC4\xFF" "a", {bad, bad, 'a'}},
          {"a lead before 0x80 then a pair", "\xC4\x80\xC4\xE3", {0x81A7, 0x4F60}},
          {"two leads make a pair", "\xC4\xC4", {0x54EA}},
          {"an unassigned pair", "\xA1\x80" "a", {bad, 'a'}},
          {"an unassigned pair, ASCII trail", "\xA1\x40" "a", {bad, '@', 'a'}},
          {"four bytes", "a\x81\x30\x8B\x37" "b", {'a', 0xFF, 'b'}},
          {"four bytes beyond the BMP", "\x94\x39\xFC\x36\x94\x39\xFC\x37", {0x1F600, 0x1F601}},
          {"four unassigned bytes", "\x84\x31\xA5\x30" "a", {bad, 'a'}},
          {"a lead and a digit", "\x81\x30" "a", {bad, '0', 'a'}},
          {"a lead and a digit at the end", "\x81\x30", {bad, '0'}},
          {"no fourth byte", "\x81\x30\x8B", {bad, '0', bad}},
          {"no digit fourth", "\x81\x30\x8B\x41", {bad, '0', 0x5A63}},
          {"a digit third", "\x81\x30\x30\x30", {bad, '0', '0', '0'}},
      },
      Encoding::gbk);
}

// Maximal subparts as the Unicode Standard defines them (3.9, "U+FFFD
// substitution of maximal subparts"); the first case is its own example.
TEST(TextDecode, Utf8OneReplacementPerMaximalSubpart) {
  expect_decodes(
      {
          {"two, three and four bytes", "\xC3\xA9\xE4\xBD\xA0\xF0\x9F\x98\x80", {0xE9, 0x4F60, 0x1F600}},
          {"the ends of each length", "\xC2\x80\xDF\xBF\xE0\xA0\x80\xEF\xBF\xBF\xF0\x90\x80\x80\xF4\x8F\xBF\xBF",
           {0x80, 0x7FF, 0x800, 0xFFFF, 0x10000, 0x10FFFF}},
          {"around the surrogates", "\xED\x9F\xBF\xEE\x80\x80", {0xD7FF, 0xE000}},
          {"the standard's example", "\x61\xF1\x80\x80\xE1\x80\xC2\x62\x80\x63\x80\xBF\x64",
           {'a', bad, bad, bad, 'b', bad, 'c', bad, bad, 'd'}},
          {"truncated three bytes", "\xE4\xBD" "a", {bad, 'a'}},
          {"truncated at the end", "a\xF0\x9F\x98", {'a', bad}},
          {"truncated before a lead", "\xF0\x9F\xC3\xA9", {bad, 0xE9}},
          {"a NUL mid-sequence", std::string("\xE4\xBD\0\xA0", 4), {bad}},
          {"a stray continuation", "a\x80" "b\xBF", {'a', bad, 'b', bad}},
          {"overlong two bytes", "\xC0\xAF\xC1\xBF", {bad, bad, bad, bad}},
          {"overlong three bytes", "\xE0\x80\xAF", {bad, bad, bad}},
          {"overlong four bytes", "\xF0\x8F\xBF\xBF", {bad, bad, bad, bad}},
          {"a surrogate", "\xED\xA0\x80" "a", {bad, bad, bad, 'a'}},
          {"past U+10FFFF", "\xF4\x90\x80\x80", {bad, bad, bad, bad}},
          {"five and six bytes", "\xF8\x88\x80\x80\x80\xFC", {bad, bad, bad, bad, bad, bad}},
          {"0xFE and 0xFF", "\xFE\xFF", {bad, bad}},
          {"a lead before a lead", "\xC3\xC3\xA9", {bad, 0xE9}},
          {"a lead before ASCII", "\xE4" "ab", {bad, 'a', 'b'}},
      },
      Encoding::utf8);
}

// Every Unicode scalar value, put into UTF-8 by iconv, decodes to itself.
TEST(TextDecode, EveryScalarValueInUtf8DecodesAsItself) {
  std::u32string all;
  for (char32_t c = 1; c <= 0x10FFFF; ++c)
    if (c < 0xD800 || c > 0xDFFF) all += c;
  iconv_t cd = iconv_open("UTF-8", "UTF-32LE");
  ASSERT_NE(cd, (iconv_t)-1);
  std::string utf8(all.size() * 4, '\0');
  char *in_at = (char *)all.data(), *out_at = &utf8[0];
  size_t in_left = all.size() * 4, out_left = utf8.size();
  size_t converted = iconv(cd, &in_at, &in_left, &out_at, &out_left);
  iconv_close(cd);
  ASSERT_NE(converted, (size_t)-1);
  ASSERT_EQ(in_left, 0u);
  utf8.resize(utf8.size() - out_left);
  EXPECT_TRUE(decode(utf8, Encoding::utf8) == all);  // not EXPECT_EQ: a million characters to print
}

}  // namespace
