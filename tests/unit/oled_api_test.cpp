// Vexo_Oled as a sketch calls it, on the simulated board: point colours,
// the text position, and encoding codes the library does not know.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

#include "sim_board_fixture.h"
#include "text/text.h"
#include "vexo_devices.h"

using namespace vexo;

namespace {

struct OnTheSimulatedBoard : OnASimulatedBoard {
  void SetUp() override {
    OnASimulatedBoard::SetUp();
    oled.begin();
  }

  bool lit(int x, int y) const { return board->panel()->lit(x, y); }

  // What the panel shows, as rows of '#' and '.'.
  std::string picture() const {
    std::string out;
    for (int y = 0; y < 64; ++y) {
      for (int x = 0; x < 128; ++x) out += lit(x, y) ? '#' : '.';
      out += '\n';
    }
    return out;
  }

  // As in a sketch, the display lives as long as the process.
  static inline Vexo_Oled oled;
};

}  // namespace

TEST_F(OnTheSimulatedBoard, PointColoursSetClearAndInvertAndOthersAreIgnored) {
  struct Case {
    unsigned char x, y, colour;
  } calls[] = {
      {5, 5, 1},    // on
      {6, 5, 1}, {6, 5, 2},   // on, then inverted: off
      {7, 5, 2},    // off inverted: on
      {8, 5, 1}, {8, 5, 0},   // on, then cleared
      {9, 5, 3}, {10, 5, 255},  // unknown colours: nothing
      {127, 63, 1},  // the last pixel
      {128, 5, 1}, {5, 64, 1}, {255, 255, 1},  // outside: nothing
  };
  testing::internal::CaptureStderr();
  for (const Case &c : calls) oled.drawPoint(c.x, c.y, c.colour);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << "one line for the unknown colours: " << err;
  EXPECT_NE(err.find("drawPoint(9, 5, 3)"), std::string::npos) << err;
  EXPECT_FALSE(lit(5, 5)) << "drawing alone shows nothing";
  oled.display();
  std::string expected(64 * 129, '.');
  for (int y = 0; y < 64; ++y) expected[y * 129 + 128] = '\n';
  for (auto [x, y] : {std::pair{5, 5}, {7, 5}, {127, 63}}) expected[y * 129 + x] = '#';
  EXPECT_EQ(picture(), expected);
}

TEST_F(OnTheSimulatedBoard, ClearDisplayBlanksTheFrameAndHomesTheTextPosition) {
  oled.setPos(40, 30);
  oled.drawText("x");
  oled.clearDisplay();
  oled.drawText("A");
  oled.display();
  std::string shown = picture();

  FrameBytes frame = {};
  int x = 0, y = 0;
  text::draw_text(frame, x, y, "A", text::Encoding::gbk);
  for (int py = 0; py < 64; ++py)
    for (int px = 0; px < 128; ++px) EXPECT_EQ(shown[py * 129 + px] == '#', vexo::lit(frame, px, py)) << px << "," << py;
}

TEST_F(OnTheSimulatedBoard, AnUnknownEncodingWarnsOnceAndKeepsTheCurrentOne) {
  const char *gbk_ni = "\xC4\xE3";  // 你 in GBK; in UTF-8 two bad bytes
  oled.drawText(gbk_ni);
  oled.display();
  std::string as_gbk = picture();

  testing::internal::CaptureStderr();
  oled.clearDisplay();
  oled.setEncoding(7);
  oled.setEncoding(7);
  oled.setEncoding(2);
  oled.drawText(gbk_ni);
  oled.display();
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(picture(), as_gbk);
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
  EXPECT_NE(err.find("7"), std::string::npos) << err;

  oled.clearDisplay();
  oled.setEncoding(1);
  oled.drawText(gbk_ni);
  oled.display();
  EXPECT_NE(picture(), as_gbk);
}
