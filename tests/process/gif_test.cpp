// The animation of the panel (VEXO_GIF) as ImageMagick reads it back, frame
// by frame: the pictures, their sizes and how long each is shown.
#include <gtest/gtest.h>

#include "oled_oracle.h"
#include "process.h"

namespace {

// Board time in centiseconds, rounded, as the frames' delays add up.
long long rounded_cs(unsigned long long us) { return (long long)((us + 5000) / 10000); }

// A sweep of ticker: the blank panel of begin(), then one frame a pass, each
// shown from the end of its display() (when the next call is traced) to the
// end of the next one, and the last to the end of the run.
TEST(Gif, HoldsEveryFrameOfTickerForItsBoardTime) {
  for (int scale : {1, 3}) {
    SCOPED_TRACE("scale " + std::to_string(scale));
    std::string dir = temp_dir();
    ProgramRun run = run_program("ticker", {{}, {"VEXO_GIF=" + dir + "/panel.gif", "VEXO_GIF_SCALE=" + std::to_string(scale),
                                                  "VEXO_PNG=" + dir + "/panel.png", "VEXO_TRACE=" + dir + "/trace",
                                                  "VEXO_RUN_PASSES=126"}});
    ASSERT_EQ(run.status, 0) << run.err;
    std::vector<int> delays;
    std::vector<oracle::Screen> frames = oracle::Screen::from_gif(dir + "/panel.gif", scale, &delays);
    ASSERT_EQ(frames.size(), 127u);
    EXPECT_EQ(frames[0].str(), oracle::Screen().str());
    for (int c = 0; c < 126; ++c) ASSERT_EQ(frames[c + 1].str(), oracle::ticker_frame(c)) << "frame " << c + 1;
    EXPECT_EQ(frames.back().str(), oracle::Screen::from_png(dir + "/panel.png").str());

    // When each frame came: after each display() of loop, which the next
    // traced call shows.
    std::vector<TraceLine> trace = read_trace(dir + "/trace");
    std::vector<unsigned long long> starts = {0};
    bool in_loop = false;
    for (size_t i = 0; i + 1 < trace.size(); ++i) {
      in_loop = in_loop || trace[i].name == "loop";
      if (in_loop && trace[i].name == "Vexo_Oled::display") starts.push_back(trace[i + 1].us);
    }
    ASSERT_EQ(trace.back().name, "exit");
    starts.push_back(trace.back().us);
    ASSERT_EQ(starts.size(), frames.size() + 1);
    long long total = 0;
    for (size_t f = 0; f < frames.size(); ++f) {
      EXPECT_EQ(delays[f], rounded_cs(starts[f + 1]) - rounded_cs(starts[f])) << "frame " << f;
      total += delays[f];
    }
    EXPECT_EQ(total, rounded_cs(trace.back().us)) << "the animation lasts as long as the run";
  }
}

// A display() that leaves the picture as it was adds no frame: echopanel's
// empty argument pushes the same picture again.
TEST(Gif, AnUnchangedPictureAddsNoFrame) {
  std::string dir = temp_dir();
  ProgramRun run = run_program("echopanel", {{"a", "", "b"}, {"VEXO_GIF=" + dir + "/panel.gif"}});
  ASSERT_EQ(run.status, 0) << run.err;
  std::vector<int> delays;
  std::vector<oracle::Screen> frames = oracle::Screen::from_gif(dir + "/panel.gif", 1, &delays);
  ASSERT_EQ(frames.size(), 3u);  // blank, "a", "a" and "b"
  oracle::Screen a, ab;
  int x = 0, y = 0;
  a.text(std::string("a\n"), x, y);
  x = y = 0;
  ab.text(std::string("a\n\nb\n"), x, y);
  EXPECT_EQ(frames[1].str(), a.str());
  EXPECT_EQ(frames[2].str(), ab.str());
}

}  // namespace
