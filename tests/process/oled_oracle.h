// What the OLED panel should show, worked out without the library: glyphs
// read straight from GNU Unifont's .hex file, text converted by the C
// library's iconv, and the panel's picture read back from its PNG by
// netpbm's tools.
#ifndef VEXO_TESTS_OLED_ORACLE_H
#define VEXO_TESTS_OLED_ORACLE_H

#include <iconv.h>

#include <fstream>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "process.h"

namespace oracle {

constexpr int width = 128, height = 64, line_height = 16;

// bytes converted from one encoding to another; throws when iconv cannot.
inline std::string convert(const std::string &bytes, const char *from, const char *to) {
  iconv_t cd = iconv_open(to, from);
  if (cd == (iconv_t)-1) throw std::runtime_error(std::string("iconv_open ") + from + " to " + to);
  std::string out(bytes.size() * 4 + 16, '\0');
  char *in = const_cast<char *>(bytes.data()), *o = &out[0];
  size_t in_left = bytes.size(), out_left = out.size();
  size_t r = iconv(cd, &in, &in_left, &o, &out_left);
  iconv_close(cd);
  if (r == (size_t)-1) throw std::runtime_error("iconv cannot convert \"" + bytes + "\" from " + from);
  out.resize(out.size() - out_left);
  return out;
}

inline std::u32string code_points(const std::string &utf8) {
  std::string wide = convert(utf8, "UTF-8", "UTF-32LE");
  std::u32string out;
  for (size_t i = 0; i + 3 < wide.size(); i += 4)
    out += (char32_t)((unsigned char)wide[i] | (unsigned char)wide[i + 1] << 8 |
                      (unsigned char)wide[i + 2] << 16 | (unsigned char)wide[i + 3] << 24);
  return out;
}

inline std::string hex(const std::string &bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char b : bytes) {
    out += digits[b >> 4];
    out += digits[b & 15];
  }
  return out.empty() ? "-" : out;
}

// Unifont's glyphs as hex rows: 32 digits for 8x16, 64 for 16x16.
inline const std::map<char32_t, std::string> &unifont() {
  static const std::map<char32_t, std::string> glyphs = [] {
    std::map<char32_t, std::string> g;
    std::ifstream in(VEXO_UNIFONT_HEX);  // the copy the library was built from
    if (!in) throw std::runtime_error("unifont.hex not found (Debian package unifont)");
    for (std::string line; std::getline(in, line);) {
      size_t colon = line.find(':');
      if (colon != std::string::npos) g[(char32_t)std::stoul(line.substr(0, colon), nullptr, 16)] = line.substr(colon + 1);
    }
    return g;
  }();
  return glyphs;
}

// The panel as rows of '#' (lit) and '.' (dark), one string with a line
// feed after each row, so a failed comparison shows the picture.
class Screen {
public:
  Screen() : rows_(height, std::string(width, '.')) {}

  void point(int x, int y) {
    if (x >= 0 && x < width && y >= 0 && y < height) rows_[y][x] = '#';
  }

  // Text from (x, y), the glyph's top-left corner: "\n" goes to the left edge
  // a line lower, a glyph that would cross the right edge goes there first.
  void text(const std::u32string &characters, int &x, int &y) {
    for (char32_t c : characters) {
      if (c == U'\n') {
        x = 0;
        y += line_height;
        continue;
      }
      const std::string &glyph = unifont().at(c);
      int digits = (int)glyph.size() / line_height, w = digits * 4;
      if (x + w > width) {
        x = 0;
        y += line_height;
      }
      for (int row = 0; row < line_height; ++row) {
        unsigned long bits = std::stoul(glyph.substr(row * digits, digits), nullptr, 16);
        for (int col = 0; col < w; ++col)
          if (bits >> (w - 1 - col) & 1) point(x + col, y + row);
      }
      x += w;
    }
  }
  void text(const std::string &utf8, int &x, int &y) { text(code_points(utf8), x, y); }

  std::string str() const {
    std::string out;
    for (const std::string &row : rows_) out += row + "\n";
    return out;
  }

  // The picture a program left in its PNG, as netpbm reads it (lit is white).
  static Screen from_png(const std::string &path) {
    int status = 0;
    std::string pgm = shell_output("pngtopnm '" + path + "' | ppmtopgm | pnmtoplainpnm", &status);
    std::vector<std::string> words;
    std::string word;
    for (char ch : pgm + " ") {
      if (ch == ' ' || ch == '\n' || ch == '\t') {
        if (!word.empty()) words.push_back(word);
        word.clear();
      } else word += ch;
    }
    if (status != 0 || words.size() < 4 || words[0] != "P2")
      throw std::runtime_error("netpbm cannot read " + path + " (Debian package netpbm)");
    if (words[1] != std::to_string(width) || words[2] != std::to_string(height))
      throw std::runtime_error(path + " is " + words[1] + "x" + words[2]);
    int white = std::stoi(words[3]);
    Screen screen;
    for (int i = 0; i < width * height && 4 + (size_t)i < words.size(); ++i)
      if (std::stoi(words[4 + i]) * 2 > white) screen.point(i % width, i / width);
    return screen;
  }

  // Every frame of an animated GIF as ImageMagick reads it (coalesced: each
  // frame drawn over the ones before), at scale x scale pixels a panel pixel;
  // each frame's delay in centiseconds into *delays.
  static std::vector<Screen> from_gif(const std::string &path, int scale, std::vector<int> *delays) {
    int status = 0;
    std::string sizes = shell_output("identify -format '%W %H %T\\n' '" + path + "'", &status);
    if (status != 0) throw std::runtime_error("ImageMagick cannot read " + path + " (Debian package imagemagick)");
    delays->clear();
    for (const std::string &line : lines_of(sizes)) {
      std::vector<std::string> w = words_of(line);
      if (w.size() != 3 || w[0] != std::to_string(width * scale) || w[1] != std::to_string(height * scale))
        throw std::runtime_error(path + ": a frame of " + line);
      delays->push_back(std::stoi(w[2]));
    }
    std::string grey = shell_output("convert '" + path + "' -coalesce -depth 8 gray:-", &status);
    const size_t frame_bytes = (size_t)width * height * scale * scale;
    if (status != 0 || grey.size() != frame_bytes * delays->size())
      throw std::runtime_error("ImageMagick cannot decode the frames of " + path);
    std::vector<Screen> frames;
    for (size_t f = 0; f < delays->size(); ++f) {
      const unsigned char *pixels = (const unsigned char *)grey.data() + f * frame_bytes;
      Screen screen;
      for (int y = 0; y < height * scale; ++y)
        for (int x = 0; x < width * scale; ++x) {
          bool lit = pixels[(size_t)y * width * scale + x] >= 128;
          bool block_lit = pixels[(size_t)(y / scale * scale) * width * scale + x / scale * scale] >= 128;
          if (lit != block_lit) throw std::runtime_error(path + ": a panel pixel that is not one colour");
          if (lit) screen.point(x / scale, y / scale);
        }
      frames.push_back(screen);
    }
    return frames;
  }

private:
  std::vector<std::string> rows_;
};

// What ticker shows with its counter at c: the title, the number c + 1 at
// (28, 28) and the X on columns c to c + 2, rows 60 to 62.
inline std::string ticker_frame(int c) {
  Screen screen;
  int x = 0, y = 0;
  screen.text(std::string(u8">>VexoOLED计数<<"), x, y);
  x = y = 28;
  screen.text(std::string(u8"位置：") + std::to_string(c + 1), x, y);
  for (int dx : {0, 2}) {
    screen.point(c + dx, 60);
    screen.point(c + dx, 62);
  }
  screen.point(c + 1, 61);
  return screen.str();
}

}  // namespace oracle

#endif
