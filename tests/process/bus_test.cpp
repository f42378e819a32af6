// The I2C message log, and the board time each transfer takes on the
// virtual clock: 9 bit times a byte, the address byte included, plus start
// and stop.
#include <gtest/gtest.h>

#include <regex>

#include "process.h"

TEST(Bus, EveryMessageIsLoggedAndTakesItsBitTimes) {
  for (unsigned long long hz : {100000ull, 400000ull}) {
    std::string dir = temp_dir();
    ProgramRun run = run_program("ticker", {{}, {"VEXO_I2C_LOG=" + dir + "/i2c", "VEXO_I2C_HZ=" + std::to_string(hz),
                                                 "VEXO_RUN_PASSES=3"}});
    ASSERT_EQ(run.status, 0);
    std::vector<std::string> log = lines_of(read_file(dir + "/i2c"));
    ASSERT_GT(log.size(), 10u);

    // The panel's messages follow one another with nothing between them
    // but setup's one-second delay, and each pass's 10 ms.
    const std::regex line("([0-9]+) 0x3c w ([0-9a-f]+)");
    unsigned long long ns = 0, passes_seen = 0;
    for (const std::string &text : log) {
      std::smatch m;
      ASSERT_TRUE(std::regex_match(text, m, line)) << text;
      unsigned long long at_us = std::stoull(m[1]);
      if (at_us > ns / 1000 + 1) {  // a delay of whole milliseconds came between
        ns += (at_us * 1000 - ns + 500000) / 1000000 * 1000000;
        ++passes_seen;
      }
      EXPECT_EQ(at_us, ns / 1000) << text;
      unsigned long long bytes = m[2].length() / 2 + 1;
      ns += (9 * bytes + 2) * (1000000000ull / hz);
    }
    EXPECT_EQ(passes_seen, 3u) << hz;  // setup's delay, then two of the passes' delays before their pushes
  }
}
