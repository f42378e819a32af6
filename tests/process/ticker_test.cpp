// ticker on the simulated board: the frames it leaves on the panel, and the
// calls it makes, in order.
#include <gtest/gtest.h>

#include "oled_oracle.h"
#include "process.h"

namespace {

const std::string title = u8">>VexoOLED计数<<";
const std::string position = u8"位置：";

std::string frame_with_counter(int c) { return oracle::ticker_frame(c); }

TEST(Ticker, LeavesEachFrameOfASweepOnThePanel) {
  struct Case {
    const char *what;
    int passes;  // of loop; the last one drew the frame
    int counter;
    std::vector<std::string> env;
  } cases[] = {
      {"the first frame", 1, 0, {}},
      {"9", 9, 8, {}},
      {"10 gains a digit", 10, 9, {}},
      {"99", 99, 98, {}},
      {"100 gains another", 100, 99, {}},
      {"the last of a sweep, the X at its right edge", 126, 125, {}},
      {"the next sweep begins as the first, nothing of 126 left", 127, 0, {}},
      {"whole frames pushed", 127, 0, {"VEXO_PUSH=full"}},
      {"on an SH1106", 127, 0, {"VEXO_OLED=sh1106"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    std::string png = temp_dir() + "/panel.png";
    std::vector<std::string> env = c.env;
    env.push_back("VEXO_PNG=" + png);
    env.push_back("VEXO_RUN_PASSES=" + std::to_string(c.passes));
    ProgramRun run = run_program("ticker", {{}, env});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(oracle::Screen::from_png(png).str(), frame_with_counter(c.counter));
  }
}

TEST(Ticker, ShowsTheBlankFrameOfBeginForASecondBeforeTheFirst) {
  std::string dir = temp_dir();
  ProgramRun run = run_program("ticker", {{}, {"VEXO_PNG=" + dir + "/panel.png", "VEXO_RUN_PASSES=0"}});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(oracle::Screen::from_png(dir + "/panel.png").str(), oracle::Screen().str());
}

// The texts reach drawText as the GBK bytes iconv makes of them. Nothing
// else is in the trace: the panel notes nothing wrong in what it is sent.
TEST(Ticker, CallsTheDisplayInOrderInSetupAndEveryPass) {
  std::vector<std::string> expected = {
      "setup", "sayHello", "Vexo_Oled::begin", "Vexo_Oled::display", "delay 1000",
  };
  for (int c = 0; c < 2; ++c) {
    std::string x0 = std::to_string(c), x1 = std::to_string(c + 1), x2 = std::to_string(c + 2);
    std::vector<std::string> pass = {
        "loop",
        "Vexo_Oled::clearDisplay",
        "Vexo_Oled::drawText " + oracle::hex(oracle::convert(title, "UTF-8", "GBK")),
        "Vexo_Oled::setPos 28 28",
        "Vexo_Oled::drawText " + oracle::hex(oracle::convert(position + x1, "UTF-8", "GBK")),
        "Vexo_Oled::drawPoint " + x0 + " 60 1",
        "Vexo_Oled::drawPoint " + x2 + " 60 1",
        "Vexo_Oled::drawPoint " + x1 + " 61 1",
        "Vexo_Oled::drawPoint " + x0 + " 62 1",
        "Vexo_Oled::drawPoint " + x2 + " 62 1",
        "Vexo_Oled::display",
        "delay 10",
    };
    expected.insert(expected.end(), pass.begin(), pass.end());
  }
  expected.push_back("exit 0");

  for (const char *controller : {"ssd1306", "sh1106"}) {
    SCOPED_TRACE(controller);
    std::string dir = temp_dir();
    ProgramRun run = run_program("ticker", {{}, {"VEXO_TRACE=" + dir + "/trace", "VEXO_RUN_PASSES=2",
                                                 std::string("VEXO_OLED=") + controller}});
    ASSERT_EQ(run.status, 0) << run.err;
    std::vector<TraceLine> trace = read_trace(dir + "/trace");
    std::vector<std::string> calls;
    for (const TraceLine &t : trace) calls.push_back(t.text);
    EXPECT_EQ(calls, expected);
    // The first frame waits for the second of setup, and no more.
    ASSERT_EQ(trace.size(), expected.size());
    EXPECT_EQ(trace[5].us, trace[4].us + 1000000);
  }
}

}  // namespace
