// libpng and giflib are loaded by the runs that write a PNG or a GIF, and
// by no other (the dynamic loader lists what it opens).
#include <gtest/gtest.h>

#include "process.h"

namespace {

TEST(PictureLibraries, EachIsLoadedOnlyByARunThatWritesItsPictures) {
  struct Case {
    const char *setting;  // nullptr: no picture
    bool png, gif;
  };
  const Case cases[] = {{nullptr, false, false}, {"VEXO_PNG", true, false}, {"VEXO_GIF", false, true}};
  std::string dir = temp_dir();
  for (const Case &c : cases) {
    std::vector<std::string> env = {"VEXO_VIEW=none", "VEXO_RUN_PASSES=2", "LD_DEBUG=files"};
    if (c.setting) env.push_back(std::string(c.setting) + "=" + dir + "/" + c.setting);
    ProgramRun run = run_program("ticker", {{}, env});
    const char *what = c.setting ? c.setting : "no picture";
    EXPECT_EQ(run.status, 0) << what << ": " << run.err;
    EXPECT_EQ(run.err.find("libpng16.so") != std::string::npos, c.png) << what;
    EXPECT_EQ(run.err.find("libgif.so") != std::string::npos, c.gif) << what;
  }
}

}  // namespace
