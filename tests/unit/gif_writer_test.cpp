// The animation writer, read back by giflib's own decoder: frame delays that
// carry their rounding, frames longer than a GIF delay holds, and a file
// that cannot be written.
#include <gtest/gtest.h>

#include <gif_lib.h>
#include <stdio.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "runtime/output_file.h"
#include "sim/gif_writer.h"

using namespace vexo;

namespace {

constexpr uint64_t ms = 1000000;

// A panel whose picture is one lit column, wherever the test puts it.
class Column final : public sim::PanelModel {
public:
  int width() const override { return 128; }
  int height() const override { return 64; }
  bool lit(int x, int) const override { return x == at; }
  int at = 0;
};

struct Frame {
  int delay_cs;
  int lit_column;  // the last lit one of the canvas after the frame, -1 for none
};

// The frames of a GIF file, each drawn over the ones before.
std::vector<Frame> read_gif(const std::string &path) {
  int error = 0;
  GifFileType *gif = DGifOpenFileName(path.c_str(), &error);
  if (!gif || DGifSlurp(gif) != GIF_OK) {
    if (gif) DGifCloseFile(gif, &error);
    return {};
  }
  std::vector<uint8_t> canvas((size_t)gif->SWidth * gif->SHeight, 0);
  std::vector<Frame> frames;
  for (int i = 0; i < gif->ImageCount; ++i) {
    const SavedImage &image = gif->SavedImages[i];
    const GifImageDesc &d = image.ImageDesc;
    for (int y = 0; y < d.Height; ++y)
      for (int x = 0; x < d.Width; ++x)
        canvas[(size_t)(d.Top + y) * gif->SWidth + d.Left + x] = image.RasterBits[(size_t)y * d.Width + x];
    GraphicsControlBlock control;
    DGifSavedExtensionToGCB(gif, i, &control);
    int column = -1;
    for (int x = 0; x < gif->SWidth; ++x)
      if (canvas[x]) column = x;
    frames.push_back({control.DelayTime, column});
  }
  DGifCloseFile(gif, &error);
  return frames;
}

std::string temp_path() { return testing::TempDir() + "gif_writer_" + std::to_string(getpid()) + ".gif"; }

std::unique_ptr<OutputFile> opened(const std::string &path) {
  auto file = std::make_unique<OutputFile>("VEXO_GIF", path);
  EXPECT_TRUE(file->open()) << file->error();
  return file;
}

// Each frame's delay is counted from where the frames before it end, so
// that the rounding never adds up; a picture shown for less than 2 cs
// (browsers would show it for 10) is passed over, the next one shown from
// where it would have begun; the last frame lasts 2 cs at least.
TEST(GifWriter, DelaysCarryTheirRoundingAndShortFramesAreMerged) {
  struct Case {
    uint64_t frame_ns, last_ns;  // each picture's length, and the last one's
    std::vector<Frame> want;
  } cases[] = {
      // 25 ms: 2.5, 5, 7.5, 10 cs end to end, rounded 3, 5, 8, 10, 13.
      {25 * ms, 25 * ms, {{3, 0}, {2, 1}, {3, 2}, {2, 3}, {3, 4}}},
      // 13.4 ms (ticker's): ends at 1, 3, 4, 5, 7 cs; pictures 0 and 2
      // would last 1 cs, and are passed over.
      {13400000, 13400000, {{3, 1}, {2, 3}, {2, 4}}},
      // A last picture of 3 ms still shows, for 2 cs.
      {25 * ms, 3 * ms, {{3, 0}, {2, 1}, {3, 2}, {2, 3}, {2, 4}}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.frame_ns);
    Column panel;
    std::string path = temp_path();
    sim::GifWriter gif;
    ASSERT_TRUE(gif.open(opened(path), panel, 1, 0));
    uint64_t t = 0;
    for (int i = 1; i < 5; ++i) {
      t += c.frame_ns;
      panel.at = i;
      gif.update(t);
    }
    ASSERT_TRUE(gif.close(t + c.last_ns));
    std::vector<Frame> frames = read_gif(path);
    ASSERT_EQ(frames.size(), c.want.size());
    for (size_t i = 0; i < frames.size(); ++i) {
      EXPECT_EQ(frames[i].delay_cs, c.want[i].delay_cs) << i;
      EXPECT_EQ(frames[i].lit_column, c.want[i].lit_column) << i;
    }
    remove(path.c_str());
  }
  EXPECT_EQ(sim::delay_cs(0, 4999999), 0u);
  EXPECT_EQ(sim::delay_cs(0, 5000000), 1u);
  EXPECT_EQ(sim::delay_cs(3, 20 * ms), 0u);  // already past: never negative
}

// Each frame is in the file as soon as the next picture comes, with the
// trailer after it: at any moment the file is a GIF that readers take.
TEST(GifWriter, TheFileIsWholeAfterEveryFrame) {
  Column panel;
  std::string path = temp_path();
  sim::GifWriter gif;
  ASSERT_TRUE(gif.open(opened(path), panel, 1, 0));
  for (int i = 1; i < 4; ++i) {
    panel.at = i;
    gif.update((uint64_t)i * 30 * ms);
    std::vector<Frame> frames = read_gif(path);
    ASSERT_EQ(frames.size(), (size_t)i);
    EXPECT_EQ(frames.back().lit_column, i - 1);
  }
  ASSERT_TRUE(gif.close(120 * ms));
  EXPECT_EQ(read_gif(path).size(), 4u);
  remove(path.c_str());
}

TEST(GifWriter, AFrameLongerThanADelayHoldsIsRepeated) {
  Column panel;
  panel.at = 7;
  std::string path = temp_path();
  sim::GifWriter gif;
  ASSERT_TRUE(gif.open(opened(path), panel, 2, 0));
  gif.update(100 * ms);  // the same picture: no frame
  panel.at = 9;
  gif.update(700000 * ms);  // 700 s, 70000 cs
  ASSERT_TRUE(gif.close(700000 * ms + 30 * ms));
  std::vector<Frame> frames = read_gif(path);
  ASSERT_EQ(frames.size(), 3u);
  EXPECT_EQ(frames[0].delay_cs, 65535);
  EXPECT_EQ(frames[1].delay_cs, 70000 - 65535);
  EXPECT_EQ(frames[0].lit_column, 15);  // scale 2: panel column 7 is canvas columns 14 and 15
  EXPECT_EQ(frames[1].lit_column, 15);
  EXPECT_EQ(frames[2].delay_cs, 3);
  EXPECT_EQ(frames[2].lit_column, 19);
  remove(path.c_str());
}

TEST(GifWriter, AFileThatCannotBeWrittenIsReported) {
  Column panel;
  sim::GifWriter unopened;
  EXPECT_FALSE(unopened.open(nullptr, panel, 1, 0));
  sim::GifWriter to_full;
  testing::internal::CaptureStderr();
  bool opened_full = to_full.open(opened("/dev/full"), panel, 1, 0);
  for (int i = 0; opened_full && i < 300; ++i) {
    panel.at = i % 128;
    to_full.update((uint64_t)i * 20 * ms);
  }
  EXPECT_FALSE(opened_full && to_full.close(6000 * ms));
  std::string said = testing::internal::GetCapturedStderr();
  EXPECT_NE(said.find("VEXO_GIF=\"/dev/full\""), std::string::npos) << said;
}

}  // namespace
