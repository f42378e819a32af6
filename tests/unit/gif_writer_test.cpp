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

TEST(GifWriter, DelaysCarryTheirRoundingSoTheWholeLastsTheRun) {
  // 13.4 ms frames: 1.34 cs each, so 1, 2, 1, 1, 2 ... and 5 frames 6.7 cs.
  Column panel;
  std::string path = temp_path();
  sim::GifWriter gif;
  ASSERT_TRUE(gif.open(opened(path), panel, 1, 0));
  uint64_t t = 0;
  for (int i = 1; i < 5; ++i) {
    t += 13400000;
    panel.at = i;
    gif.update(t);
  }
  ASSERT_TRUE(gif.close(t + 13400000));
  std::vector<Frame> frames = read_gif(path);
  ASSERT_EQ(frames.size(), 5u);
  int want_delays[] = {1, 2, 1, 1, 2};  // 13.4, 26.8, 40.2, 53.6, 67 ms rounded: 1, 3, 4, 5, 7
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(frames[i].delay_cs, want_delays[i]) << i;
    EXPECT_EQ(frames[i].lit_column, i) << i;
  }
  remove(path.c_str());

  EXPECT_EQ(sim::delay_cs(0, 4999999), 0u);
  EXPECT_EQ(sim::delay_cs(0, 5000000), 1u);
  EXPECT_EQ(sim::delay_cs(3, 20 * ms), 0u);  // already past: never negative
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
