// The text tests' own reader of GNU Unifont's unifont.hex, kept apart from
// the library's generator so that the glyphs the library draws are checked
// against the font file itself.
#ifndef VEXO_TESTS_TEXT_UNIFONT_H
#define VEXO_TESTS_TEXT_UNIFONT_H

#include <stdint.h>

#include <fstream>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace unifont {

struct HexGlyph {
  int width = 0;               // 8 or 16
  std::vector<uint8_t> bytes;  // 16 rows of width / 8 bytes, leftmost pixel in the top bit

  bool pixel(int column, int row) const {
    int per_row = width / 8;
    return (bytes[row * per_row + column / 8] >> (7 - column % 8)) & 1;
  }
};

// Every glyph of the Basic Multilingual Plane in the file, read once.
inline const std::map<char32_t, HexGlyph> &glyphs() {
  static const std::map<char32_t, HexGlyph> font = [] {
    std::map<char32_t, HexGlyph> read;
    std::ifstream file(VEXO_UNIFONT_HEX);
    if (!file) throw std::runtime_error("cannot read " VEXO_UNIFONT_HEX);
    std::string line;
    while (std::getline(file, line)) {
      size_t colon = line.find(':');
      if (colon == std::string::npos) continue;
      char32_t code = (char32_t)std::stoul(line.substr(0, colon), nullptr, 16);
      std::string hex = line.substr(colon + 1);
      if (code > 0xFFFF) continue;
      HexGlyph glyph;
      for (size_t i = 0; i + 1 < hex.size(); i += 2)
        glyph.bytes.push_back((uint8_t)std::stoul(hex.substr(i, 2), nullptr, 16));
      glyph.width = (int)glyph.bytes.size() / 2;  // 16 rows
      read[code] = glyph;
    }
    return read;
  }();
  return font;
}

// Unifont's combining marks (plane00-combining.txt): code point -> the
// offset in pixels the file gives, 0 for the right-to-left scripts' marks.
inline const std::map<char32_t, int> &combining() {
  static const std::map<char32_t, int> marks = [] {
    std::map<char32_t, int> read;
    std::ifstream file(VEXO_UNIFONT_COMBINING);
    if (!file) throw std::runtime_error("cannot read " VEXO_UNIFONT_COMBINING);
    std::string line;
    while (std::getline(file, line)) {
      size_t colon = line.find(':');
      if (colon != std::string::npos)
        read[(char32_t)std::stoul(line.substr(0, colon), nullptr, 16)] = std::stoi(line.substr(colon + 1));
    }
    return read;
  }();
  return marks;
}

// The glyph of c, or the file's U+FFFD where it has none.
inline const HexGlyph &glyph(char32_t c) {
  auto found = glyphs().find(c);
  return found != glyphs().end() ? found->second : glyphs().at(0xFFFD);
}

}  // namespace unifont

#endif
