// The terminal view as a terminal would show it: redrawn in place, and the
// last frame left on the screen when the program ends.
#include <gtest/gtest.h>

#include <regex>

#include "process.h"

namespace {

// What stays on the screen: the text after the view's last move back up,
// without the erase codes.
std::vector<std::string> last_frame(const std::string &err) {
  const std::regex up("\033\\[[0-9]+A\r");
  size_t from = 0;
  for (auto m = std::sregex_iterator(err.begin(), err.end(), up); m != std::sregex_iterator(); ++m)
    from = m->position() + m->length();
  return lines_of(std::regex_replace(err.substr(from), std::regex("\033\\[[KJ]"), ""));
}

}  // namespace

TEST(View, LeavesTheLastStateOfThePinsInChaseOrder) {
  ProgramRun run = run_program("chaser", {{}, {"VEXO_VIEW=term", "VEXO_RUN_PASSES=1"}});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(last_frame(run.err), std::vector<std::string>{" gpio4 ○ gpio17 ○ gpio22 ○ gpio10 ○ gpio9 ○ gpio11 ○"});

  run = run_program("pulse", {{}, {"VEXO_VIEW=term", "VEXO_RUN_MS=200"}});
  EXPECT_EQ(last_frame(run.err), std::vector<std::string>{" gpio13 ●"});
}

TEST(View, DrawsThePanelTwoPixelsACharacterEachWay) {
  ProgramRun run = run_program("ticker", {{}, {"VEXO_VIEW=term", "VEXO_RUN_PASSES=1"}});
  EXPECT_EQ(run.status, 0);
  std::vector<std::string> frame = last_frame(run.err);
  ASSERT_EQ(frame.size(), 34u);  // 32 rows of the panel in a box
  std::string top = "┌", bottom = "└";
  for (int i = 0; i < 64; ++i) top += "─", bottom += "─";
  EXPECT_EQ(frame.front(), top + "┐");
  EXPECT_EQ(frame.back(), bottom + "┘");
  // The marker of the first frame, pixels (0,60), (2,60), (1,61), (0,62)
  // and (2,62), in character rows 30 and 31 (after the box's top line).
  EXPECT_EQ(frame[31].substr(0, std::string("│▚▘ ").size()), "│▚▘ ");
  EXPECT_EQ(frame[32].substr(0, std::string("│▘▘ ").size()), "│▘▘ ");
}
