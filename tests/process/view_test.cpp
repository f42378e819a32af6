// The terminal view in a real terminal emulator (tmux), read back from its
// screen: the panel decoded from its braille pixel for pixel against the
// PNG, where the view sits, that the terminal never scrolled by itself,
// that the sketch's lines and the library's messages all stay, and that
// every end gives the terminal back.
#include <gtest/gtest.h>

#include <signal.h>

#include <set>

#include "oled_oracle.h"
#include "process.h"
#include "terminal.h"

namespace {

// The terminal as the view leaves it: no scroll region, the cursor at the
// start of the last line, under the view.
void expect_given_back(Terminal &terminal, int height) {
  EXPECT_EQ(terminal.number("#{scroll_region_upper}"), 0);
  EXPECT_EQ(terminal.number("#{scroll_region_lower}"), height - 1);
  EXPECT_EQ(terminal.number("#{cursor_y}"), height - 1);
  EXPECT_EQ(terminal.number("#{cursor_x}"), 0);
  EXPECT_EQ(terminal.number("#{cursor_flag}"), 1) << "the cursor is shown";
}

std::string edge(const char *left, const char *right) {
  std::string line = left;
  for (int i = 0; i < 64; ++i) line += "─";
  return line + right;
}

// The rows a run printed in a terminal of this size without the view, the
// scrollback too, empty ones left out.
std::vector<std::string> printed_without_view(const std::string &program, const std::vector<std::string> &args,
                                              std::vector<std::string> env, int width, int height) {
  Terminal plain(width, height);
  env.push_back("VEXO_VIEW=none");
  plain.start(program, args, env);
  if (plain.wait() != 0) throw std::runtime_error(program + " failed without the view");
  std::vector<std::string> printed;
  for (const std::string &row : plain.screen(true))
    if (!row.empty()) printed.push_back(row);
  return printed;
}

// The non-empty rows of a screen and its scrollback above its last
// view_lines rows (the view and the line under it).
std::vector<std::string> printed_above_view(const std::vector<std::string> &all, size_t view_lines) {
  std::vector<std::string> printed;
  for (size_t i = 0; i + view_lines < all.size(); ++i)
    if (!all[i].empty()) printed.push_back(all[i]);
  return printed;
}

// At 80x24, the most common size: the box and the pin strip on the 19 lines
// above the last, the greeting above them, nothing scrolled away, and the
// panel in braille exactly the last PNG.
TEST(View, FitsAn80By24TerminalAndItsLastFrameIsTheLastPng) {
  Terminal terminal(80, 24);
  std::string png = temp_dir() + "/panel.png";
  terminal.start("ticker", {}, {"VEXO_BOARD=sim", "VEXO_CLOCK=virtual", "VEXO_RUN_PASSES=42", "VEXO_PNG=" + png});
  ASSERT_EQ(terminal.wait(), 0);
  std::vector<std::string> rows = terminal.screen();
  int top = -1;
  oracle::Screen shown;
  ASSERT_NO_THROW(shown = panel_in_braille(rows, &top));
  EXPECT_EQ(shown.str(), oracle::Screen::from_png(png).str());
  EXPECT_EQ(shown.str(), oracle::ticker_frame(41));
  EXPECT_EQ(top, 4);  // 24 - 19 - 1
  EXPECT_EQ(rows[top], edge("┌", "┐"));
  EXPECT_EQ(rows[top + 17], edge("└", "┘"));
  EXPECT_EQ(rows[0].rfind("libVexoDuino: hello", 0), 0u) << rows[0];
  EXPECT_EQ(terminal.number("#{history_size}"), 0) << "the terminal scrolled";
  for (const std::string &row : rows) EXPECT_LE(oracle::code_points(row).size(), 80u) << row;
  expect_given_back(terminal, 24);
}

// A run limit that falls in the middle of a frame's transfer ends the run
// once the display() has returned: the last frame drawn is whole and is the
// last PNG. With whole frames pushed at 100 kHz most moments are in one.
TEST(View, ARunLimitInTheMiddleOfAFrameEndsAfterIt) {
  for (int ms : {1100, 1150, 1200, 1250, 1330}) {
    SCOPED_TRACE(ms);
    Terminal terminal(80, 24);
    std::string png = temp_dir() + "/panel.png";
    terminal.start("ticker", {}, {"VEXO_BOARD=sim", "VEXO_CLOCK=virtual", "VEXO_PUSH=full",
                                  "VEXO_RUN_MS=" + std::to_string(ms), "VEXO_PNG=" + png});
    ASSERT_EQ(terminal.wait(), 0);
    EXPECT_EQ(panel_in_braille(terminal.screen()).str(), oracle::Screen::from_png(png).str());
  }
}

// A sketch that never begins the panel gets the strip of its output pins
// alone, in the order they became outputs, on the line above the last.
TEST(View, ASketchThatNeverBeginsThePanelGetsOnlyThePinStrip) {
  Terminal terminal(80, 24);
  terminal.start("chaser", {}, {"VEXO_BOARD=sim", "VEXO_CLOCK=virtual", "VEXO_RUN_PASSES=1"});
  ASSERT_EQ(terminal.wait(), 0);
  std::vector<std::string> rows = terminal.screen();
  ASSERT_EQ(rows.size(), 24u);
  EXPECT_EQ(rows[22], " gpio4 ○ gpio17 ○ gpio22 ○ gpio10 ○ gpio9 ○ gpio11 ○");
  for (int i = 0; i < 24; ++i) {
    if (i != 22) {
      EXPECT_EQ(rows[i], "") << i;
    }
  }
  expect_given_back(terminal, 24);

  terminal.start("pulse", {}, {"VEXO_BOARD=sim", "VEXO_CLOCK=virtual", "VEXO_RUN_MS=200"});
  ASSERT_EQ(terminal.wait(), 0);
  rows = terminal.screen();
  EXPECT_EQ(rows[22], " gpio13 ●");
  EXPECT_EQ(rows[21], "") << "no box above the strip";
}

// A sweep paced by millis() alone, on the real clock: the view follows it
// though it never waits, each LED drawn as it was lit for most of the
// frame, so one is lit in every frame, never none between one LED's LOW
// and the next one's HIGH.
TEST(View, FollowsASweepThatNeverWaits) {
  Terminal terminal(80, 24);
  terminal.start("sweep", {}, {"VEXO_BOARD=sim"});
  ASSERT_TRUE(terminal.wait_for("●")) << "no LED ever shown lit";
  // A frame as drawn, not one tmux is still taking in: the same in two
  // looks one after the other.
  auto drawn_strip = [&terminal] {
    std::string strip = terminal.screen()[22];
    for (std::string again; (again = terminal.screen()[22]) != strip;) strip = again;
    return strip;
  };
  std::set<std::string> strips;
  for (int i = 0; i < 40; ++i) {
    std::string strip = drawn_strip();
    size_t lit = 0;
    for (size_t at = strip.find("●"); at != std::string::npos; at = strip.find("●", at + 1)) ++lit;
    EXPECT_EQ(lit, 1u) << strip;
    strips.insert(strip);
    usleep(50000);
  }
  EXPECT_GE(strips.size(), 3u) << "the sweep did not move on in the view";
  signal_program(terminal.pid(), SIGTERM);
  terminal.wait();
}

// An LED lit 70 % of the board time, 900 us of every 1.3 ms, is drawn lit,
// never flickering dark, however the machine shares out its time.
TEST(View, ShowsAPinAtTheLevelItHeldForMostOfTheFrame) {
  Terminal terminal(80, 24);
  terminal.start("sweep", {"dim"}, {"VEXO_BOARD=sim", "VEXO_CLOCK=virtual"});
  ASSERT_TRUE(terminal.wait_for(" gpio13 ●")) << "never shown lit";
  for (int i = 0; i < 40; ++i) {
    EXPECT_EQ(terminal.screen()[22], " gpio13 ●");
    usleep(20000);
  }
  signal_program(terminal.pid(), SIGTERM);
  terminal.wait();
}

// for (;;) {} after a write: the view shows what the sketch did last while
// it makes no call any more.
TEST(View, ShowsWhatASketchBusyWithItsOwnCodeDidLast) {
  Terminal terminal(80, 24);
  terminal.start("sweep", {"spin"}, {"VEXO_BOARD=sim"});
  EXPECT_TRUE(terminal.wait_for(" gpio13 ●")) << "the write never showed";
  signal_program(terminal.pid(), SIGTERM);
  terminal.wait();
  EXPECT_EQ(terminal.screen()[22], " gpio13 ●");
}

// Everything printed stays readable, whole and in order: the sketch's lines
// and the library's messages come out in the terminal just as they do
// without the view, and scroll into the scrollback above it.
TEST(View, APrintingSketchKeepsAllItsLinesAndTheMessages) {
  const std::vector<std::string> env = {"VEXO_BOARD=sim", "VEXO_CLOCK=virtual", "VEXO_RUN_PASSES=40",
                                        "VEXO_SHT2X=45.5,21.25;nack;nack;45.5,21.25;crc;45.5,21.25"};
  std::vector<std::string> without_view = printed_without_view("climate", {}, env, 80, 24);
  ASSERT_GT(without_view.size(), 40u);  // the greeting, 40 readings and the sensor's messages

  Terminal terminal(80, 24);
  terminal.start("climate", {}, env);
  ASSERT_EQ(terminal.wait(), 0);
  std::vector<std::string> all = terminal.screen(true);
  ASSERT_GE(all.size(), 24u);
  EXPECT_EQ(printed_above_view(all, 2), without_view);  // climate's view: the empty strip
  EXPECT_NE(all[all.size() - 4], "") << "the text reaches down to the cursor's line above the strip";
  expect_given_back(terminal, 24);
}

// Too small even for the view: one line says so, and nothing is drawn.
TEST(View, ATerminalTooSmallGetsOneLineAndNoView) {
  for (auto [width, height] : {std::pair{60, 20}, {80, 21}, {66, 21}, {65, 30}}) {
    SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height));
    Terminal terminal(width, height);
    terminal.start("ticker", {}, {"VEXO_BOARD=sim", "VEXO_CLOCK=virtual", "VEXO_RUN_PASSES=20"});
    ASSERT_EQ(terminal.wait(), 0);
    std::vector<std::string> printed;
    for (const std::string &row : terminal.screen())
      if (!row.empty()) printed.push_back(row);
    ASSERT_EQ(printed.size(), 2u);
    EXPECT_EQ(printed[0], "libVexoDuino: the terminal is " + std::to_string(width) + "x" + std::to_string(height) +
                              ", too small for the view of the simulated board, which needs 66x22: no view");
    EXPECT_EQ(printed[1].rfind("libVexoDuino: hello", 0), 0u);
    EXPECT_EQ(terminal.number("#{scroll_region_lower}"), height - 1);
    EXPECT_EQ(terminal.number("#{history_size}"), 0);
  }
}

// The view needs a scroll region and a cursor it can address and save, as
// the terminal's terminfo entry says, whatever its name: where the entry
// lacks them, or there is none, one line says so and nothing is drawn.
TEST(View, ATerminalWithoutWhatTheViewNeedsGetsOneLineAndNoView) {
  const struct {
    const char *term;
    std::string line;
  } cases[] = {
      {"dumb", "TERM=\"dumb\" lacks a scroll region (csr), cursor addressing (cup), saving the cursor (sc), "
               "restoring the cursor (rc) in its terminfo entry: no view"},
      {"vt52", "TERM=\"vt52\" lacks a scroll region (csr), saving the cursor (sc), restoring the cursor (rc) in its "
               "terminfo entry: no view"},
      {"no-such-terminal", "TERM=\"no-such-terminal\" has no terminfo entry, so what the terminal can do is unknown: "
                           "no view"},
  };
  for (const auto &c : cases) {
    for (const char *view : {"VEXO_VIEW=auto", "VEXO_VIEW=term"}) {
      SCOPED_TRACE(std::string(c.term) + ", " + view);
      Terminal terminal(80, 24);
      terminal.start("ticker", {}, {"VEXO_BOARD=sim", "VEXO_CLOCK=virtual", "VEXO_RUN_PASSES=3", view}, c.term);
      ASSERT_EQ(terminal.wait(), 0);
      std::vector<std::string> rows = terminal.screen();
      EXPECT_EQ(rows[0], "libVexoDuino: " + c.line);
      EXPECT_EQ(rows[1].rfind("libVexoDuino: hello", 0), 0u) << rows[1];
      for (size_t i = 2; i < rows.size(); ++i) EXPECT_EQ(rows[i], "") << i;
    }
  }
  // A name that says nothing of the kind, with an entry that has it all.
  Terminal terminal(80, 24);
  terminal.start("ticker", {}, {"VEXO_BOARD=sim", "VEXO_CLOCK=virtual", "VEXO_RUN_PASSES=3"}, "vt100");
  ASSERT_EQ(terminal.wait(), 0);
  EXPECT_NO_THROW(panel_in_braille(terminal.screen()));
}

// auto stays off a stderr that is no terminal, and then terminfo is not
// even loaded; the dynamic loader tells (LD_DEBUG).
TEST(View, AutoStaysOffATerminalAndLoadsNothingForIt) {
  ProgramRun run = run_program("ticker", {{}, {"VEXO_VIEW=auto", "VEXO_RUN_PASSES=3", "LD_DEBUG=files"}});
  EXPECT_EQ(run.err.find('\033'), std::string::npos) << "stderr is a pipe";
  EXPECT_EQ(run.err.find("libtinfo"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("libVexoDuino"), std::string::npos) << "the loader said nothing:\n" << run.err;

  run = run_program("ticker", {{}, {"VEXO_VIEW=term", "TERM=xterm", "VEXO_RUN_PASSES=3", "LD_DEBUG=files"}});
  EXPECT_NE(run.err.find("libtinfo.so.6"), std::string::npos) << "the view reads terminfo:\n" << run.err;
}

// Ended by a signal, the terminal is given back with the last frame on it.
// The real clock, so that the run is still going when the signal comes.
TEST(View, EveryEndGivesTheTerminalBack) {
  for (int signal_number : {SIGTERM, SIGINT, SIGHUP, SIGUSR1}) {
    SCOPED_TRACE(signal_number);
    Terminal terminal(80, 24);
    std::string png = temp_dir() + "/panel.png";
    terminal.start("ticker", {}, {"VEXO_BOARD=sim", "VEXO_PNG=" + png});
    ASSERT_TRUE(terminal.wait_for("┌")) << "the view never showed";
    usleep(1300000);  // into the sweep, after setup's second
    signal_program(terminal.pid(), signal_number);
    terminal.wait();
    std::vector<std::string> rows = terminal.screen();
    oracle::Screen shown;
    ASSERT_NO_THROW(shown = panel_in_braille(rows));
    // Each finishes the run, which draws its last state.
    EXPECT_EQ(shown.str(), oracle::Screen::from_png(png).str());
    expect_given_back(terminal, 24);
  }
}

// Ctrl-Z at the shell's prompt gives the terminal back to the shell; fg,
// and the view comes back.
TEST(View, AStopGivesTheTerminalBackUntilTheRunGoesOn) {
  Terminal terminal(80, 24);
  std::string dir = temp_dir();
  terminal.start_interactively("ticker", {"VEXO_BOARD=sim", "VEXO_RUN_MS=3000", "VEXO_PNG=" + dir + "/panel.png",
                                          "VEXO_TRACE=" + dir + "/trace"});
  ASSERT_TRUE(terminal.wait_for("┌")) << "the view never showed";
  usleep(300000);
  terminal.type("C-z", false);
  ASSERT_TRUE(terminal.wait_for("Stopped")) << "the job did not stop";
  EXPECT_EQ(terminal.number("#{scroll_region_upper}"), 0) << "stopped, the terminal is the shell's";
  EXPECT_EQ(terminal.number("#{scroll_region_lower}"), 23);
  terminal.type("fg");
  terminal.type("Enter", false);
  // The trace ends with the run, after the view has given the terminal back.
  std::string trace;
  for (int waited = 0; waited < 60000 && trace.find(" exit 0\n") == std::string::npos; waited += 10) {
    usleep(10000);
    trace = read_file(dir + "/trace");
  }
  ASSERT_NE(trace.find(" exit 0\n"), std::string::npos) << "the run did not end";
  usleep(200000);  // the shell's next prompt
  // The lowest box on the screen and in the scrollback: the view as it came back.
  EXPECT_EQ(panel_in_braille(terminal.screen(true), nullptr, true).str(),
            oracle::Screen::from_png(dir + "/panel.png").str());
  EXPECT_EQ(terminal.number("#{scroll_region_lower}"), 23);
}

// The view follows a resize: at the new size it is drawn at the new bottom,
// and a resize too small takes it away with one line.
TEST(View, FollowsTheTerminalsSize) {
  Terminal terminal(80, 24);
  std::string png = temp_dir() + "/panel.png";
  terminal.start("ticker", {}, {"VEXO_BOARD=sim", "VEXO_RUN_MS=3000", "VEXO_PNG=" + png});
  ASSERT_TRUE(terminal.wait_for("┌")) << "the view never showed";
  terminal.resize(100, 30);
  ASSERT_EQ(terminal.wait(), 0);
  std::vector<std::string> rows = terminal.screen();
  ASSERT_EQ(rows.size(), 30u);
  int top = -1;
  oracle::Screen shown;
  ASSERT_NO_THROW(shown = panel_in_braille(rows, &top));
  EXPECT_EQ(top, 10);  // 30 - 19 - 1
  EXPECT_EQ(shown.str(), oracle::Screen::from_png(png).str());
  expect_given_back(terminal, 30);

  // In the middle of a long wait (pulse's half second) the view moves at once.
  terminal.resize(80, 24);
  terminal.start("pulse", {}, {"VEXO_BOARD=sim", "VEXO_RUN_MS=3000"});
  ASSERT_TRUE(terminal.wait_for("gpio13")) << "no strip";
  usleep(100000);
  terminal.resize(90, 26);
  usleep(300000);
  rows = terminal.screen();
  ASSERT_EQ(rows.size(), 26u);
  EXPECT_EQ(rows[24].rfind(" gpio13 ", 0), 0u) << "the strip waited for the wait: " << rows[24];
  EXPECT_EQ(terminal.number("#{scroll_region_lower}"), 23);  // text on lines 0 to 23
  ASSERT_EQ(terminal.wait(), 0);

  terminal.resize(80, 24);
  terminal.start("ticker", {}, {"VEXO_BOARD=sim", "VEXO_RUN_MS=2000"});
  ASSERT_TRUE(terminal.wait_for("┌")) << "the view never showed";
  terminal.resize(70, 15);
  ASSERT_EQ(terminal.wait(), 0);
  bool said = false;
  for (const std::string &row : terminal.screen(true))
    said = said || row == "libVexoDuino: the terminal is 70x15, too small for the view of the simulated board, "
                          "which needs 66x22: no view";
  EXPECT_TRUE(said);
  EXPECT_EQ(terminal.number("#{scroll_region_lower}"), 14);
}

// Quick bursts of resizes while the sketch waits, larger and smaller, down
// to the smallest size: every line printed before and after them is in
// the scrollback, whole, in order and once, as without the view, and the
// view is whole at the bottom. tmux tells the program of a resize up to a
// quarter of a second late, so most of these come while the view still
// holds another size. (A line printed within that moment, between a resize
// and the word of it, scrolls as the terminal has then set, over the view.)
TEST(View, ResizeBurstsDuringALongDelayKeepEveryLine) {
  // Five seconds between the passes, the bursts well within them.
  const std::vector<std::string> args = {"30", "5000"};
  const std::vector<std::string> env = {"VEXO_BOARD=sim", "VEXO_RUN_MS=5500"};
  std::vector<std::string> without_view =
      printed_without_view("talker", args, {"VEXO_BOARD=sim", "VEXO_CLOCK=virtual", "VEXO_RUN_MS=5500"}, 80, 24);
  ASSERT_EQ(without_view.size(), 60u);
  Terminal terminal(80, 24);
  terminal.start("talker", args, env);
  ASSERT_TRUE(terminal.wait_for("pass 1 line 30")) << "the first pass never printed";
  const std::pair<int, int> sizes[] = {{100, 40}, {80, 24}, {100, 40}, {80, 24}, {66, 22}, {120, 50}, {80, 24},
                                       {100, 40}, {90, 30}, {80, 24}};
  for (auto [width, height] : sizes) {
    terminal.resize(width, height);
    usleep(100000);
  }
  ASSERT_EQ(terminal.wait(), 0);
  std::vector<std::string> all = terminal.screen(true);
  EXPECT_EQ(printed_above_view(all, 20), without_view);
  std::vector<std::string> rows = terminal.screen();
  int top = -1;
  ASSERT_NO_THROW(panel_in_braille(rows, &top));
  EXPECT_EQ(top, 4);
  expect_given_back(terminal, 24);
}

// At the smallest size, 66x22, a sketch that draws and prints keeps all
// its lines, in the two lines above the whole view (the last line and the
// cursor's) and then in the scrollback.
TEST(View, TheSmallestSizeCarriesAPrintingSketch) {
  const std::vector<std::string> args = {"5", "10"};
  const std::vector<std::string> env = {"VEXO_BOARD=sim", "VEXO_CLOCK=virtual", "VEXO_RUN_PASSES=10"};
  std::vector<std::string> without_view = printed_without_view("talker", args, env, 66, 22);
  Terminal terminal(66, 22);
  std::string png = temp_dir() + "/panel.png";
  std::vector<std::string> settings = env;
  settings.push_back("VEXO_PNG=" + png);
  terminal.start("talker", args, settings);
  ASSERT_EQ(terminal.wait(), 0);
  std::vector<std::string> rows = terminal.screen();
  int top = -1;
  oracle::Screen shown;
  ASSERT_NO_THROW(shown = panel_in_braille(rows, &top));
  EXPECT_EQ(top, 2);
  EXPECT_EQ(shown.str(), oracle::Screen::from_png(png).str());
  EXPECT_EQ(rows[0], "pass 10 line 5");
  EXPECT_EQ(rows[1], "") << "the text's cursor, on the line after it";
  EXPECT_EQ(printed_above_view(terminal.screen(true), 20), without_view);
  expect_given_back(terminal, 22);
}

}  // namespace
