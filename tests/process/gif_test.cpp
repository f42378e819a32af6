// The animation of the panel (VEXO_GIF) as ImageMagick reads it back, frame
// by frame: the pictures, their sizes and how long each is shown.
#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>

#include "oled_oracle.h"
#include "process.h"

namespace {

// Board time in centiseconds, rounded, as the frames' delays add up.
long long rounded_cs(unsigned long long us) { return (long long)((us + 5000) / 10000); }

// A sweep of ticker: the blank panel of begin(), then a frame a pass, each
// shown from the end of its display() (when the next call is traced) to the
// end of the next one, and the last to the end of the run. A frame that
// would last less than 2 cs (browsers would show it for 10) is passed over
// and its time given to the next, so that every frame starts within 2 cs of
// when the panel showed it and the whole lasts as long as the run.
TEST(Gif, HoldsTickersFramesForTheirBoardTime) {
  for (int scale : {1, 3}) {
    SCOPED_TRACE("scale " + std::to_string(scale));
    std::string dir = temp_dir();
    ProgramRun run = run_program("ticker", {{}, {"VEXO_GIF=" + dir + "/panel.gif", "VEXO_GIF_SCALE=" + std::to_string(scale),
                                                  "VEXO_PNG=" + dir + "/panel.png", "VEXO_TRACE=" + dir + "/trace",
                                                  "VEXO_RUN_PASSES=126"}});
    ASSERT_EQ(run.status, 0) << run.err;
    std::vector<int> delays;
    std::vector<oracle::Screen> frames = oracle::Screen::from_gif(dir + "/panel.gif", scale, &delays);
    EXPECT_EQ(frames.back().str(), oracle::Screen::from_png(dir + "/panel.png").str());

    // When each picture came: after each display() of loop, which the next
    // traced call shows.
    std::vector<TraceLine> trace = read_trace(dir + "/trace");
    std::vector<unsigned long long> starts = {0};
    bool in_loop = false;
    for (size_t i = 0; i + 1 < trace.size(); ++i) {
      in_loop = in_loop || trace[i].name == "loop";
      if (in_loop && trace[i].name == "Vexo_Oled::display") starts.push_back(trace[i + 1].us);
    }
    ASSERT_EQ(trace.back().name, "exit");
    ASSERT_EQ(starts.size(), 127u);
    std::vector<std::string> pictures = {oracle::Screen().str()};
    for (int c = 0; c < 126; ++c) pictures.push_back(oracle::ticker_frame(c));

    long long shown_cs = 0;
    size_t picture = 0;
    for (size_t f = 0; f < frames.size(); ++f) {
      SCOPED_TRACE("frame " + std::to_string(f));
      while (picture < pictures.size() && pictures[picture] != frames[f].str()) ++picture;
      ASSERT_LT(picture, pictures.size()) << "not a picture of the sweep, in its order";
      EXPECT_GE(delays[f], 2);
      long long true_start = rounded_cs(starts[picture]);
      EXPECT_LE(shown_cs, true_start);
      EXPECT_GT(shown_cs + 2, true_start);
      shown_cs += delays[f];
    }
    EXPECT_EQ(picture, 126u) << "the last picture is the last frame";
    EXPECT_GE(frames.size(), 60u);
    EXPECT_EQ(shown_cs, std::max(rounded_cs(trace.back().us), shown_cs - delays.back() + 2))
        << "the animation lasts as long as the run, its last frame 2 cs at least";
  }
}

// Killed outright, a run leaves an animation that readers take, up to its
// last whole frame.
TEST(Gif, AKilledRunLeavesTheFramesSoFar) {
  std::string dir = temp_dir();
  RunOptions options;
  options.env = {"VEXO_CLOCK=real", "VEXO_GIF=" + dir + "/panel.gif", "VEXO_TRACE=" + dir + "/trace"};
  options.kill_after_ms = 1500;
  options.kill_signal = SIGKILL;
  options.kill_timer_file = dir + "/trace";
  ProgramRun run = run_program("ticker", options);
  ASSERT_EQ(run.signal, SIGKILL);
  std::vector<int> delays;
  std::vector<oracle::Screen> frames;
  ASSERT_NO_THROW(frames = oracle::Screen::from_gif(dir + "/panel.gif", 1, &delays));
  EXPECT_GE(frames.size(), 5u);
  int c = 0;  // each frame one of the sweep, in its order
  for (size_t f = 1; f < frames.size(); ++f) {
    while (c < 126 && oracle::ticker_frame(c) != frames[f].str()) ++c;
    EXPECT_LT(c, 126) << "frame " << f;
  }
}

// A display() that leaves the picture as it was adds no frame: echopanel's
// empty argument pushes the same picture again. (On a slow bus, so that
// each picture is shown long enough to be a frame of its own.)
TEST(Gif, AnUnchangedPictureAddsNoFrame) {
  std::string dir = temp_dir();
  ProgramRun run = run_program("echopanel", {{"a", "", "b"}, {"VEXO_GIF=" + dir + "/panel.gif", "VEXO_I2C_HZ=10000"}});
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
