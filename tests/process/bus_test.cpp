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

// On the real clock too, a transfer on the simulated bus takes the kit's
// time: each display() lasts at least the bit times of the messages it sent
// (a lower bound only: a loaded machine may take longer).
TEST(Bus, OnTheRealClockTransfersTakeTheKitsTime) {
  for (const char *push : {"full", "diff"}) {
    SCOPED_TRACE(push);
    std::string dir = temp_dir();
    const unsigned long long hz = 100000;
    ProgramRun run = run_program("ticker", {{}, {"VEXO_CLOCK=real", "VEXO_PUSH=" + std::string(push),
                                                 "VEXO_I2C_LOG=" + dir + "/i2c", "VEXO_TRACE=" + dir + "/trace",
                                                 "VEXO_RUN_PASSES=3"}});
    ASSERT_EQ(run.status, 0) << run.err;
    std::vector<TraceLine> trace = read_trace(dir + "/trace");
    std::vector<std::pair<unsigned long long, unsigned long long>> messages;  // (at us, bit times)
    for (const std::string &line : lines_of(read_file(dir + "/i2c"))) {
      std::vector<std::string> w = words_of(line);
      ASSERT_EQ(w.size(), 4u) << line;
      messages.push_back({std::stoull(w[0]), 1 + 9 * (w[3].size() / 2 + 1)});
    }
    int pushes = 0;
    for (size_t i = 0; i + 1 < trace.size(); ++i) {
      if (trace[i].name != "Vexo_Oled::display" && trace[i].name != "Vexo_Oled::begin") continue;
      unsigned long long from = trace[i].us, to = trace[i + 1].us, bits = 0;
      for (auto [at, b] : messages)
        if (at >= from && at < to) bits += b;
      if (std::string(push) == "full") {
        EXPECT_GT(bits, 9000u);  // a whole frame, 1024 bytes and more
      }
      EXPECT_GE((to - from) * hz, bits * 1000000) << trace[i].text << " at " << from << " us";
      ++pushes;
    }
    EXPECT_EQ(pushes, 5);  // begin, setup's display and the three passes'
  }
}

// Faster than the parts are made for: one warning, and the run goes on at
// that clock.
TEST(Bus, AClockAboveFastModeWarnsOnce) {
  std::string dir = temp_dir();
  ProgramRun run = run_program("ticker", {{}, {"VEXO_I2C_HZ=1000000", "VEXO_I2C_LOG=" + dir + "/i2c", "VEXO_RUN_PASSES=2"}});
  EXPECT_EQ(run.status, 0);
  std::vector<std::string> err = lines_of(run.err);
  ASSERT_EQ(err.size(), 2u) << run.err;  // the warning, then the greeting
  EXPECT_EQ(err[0], "libVexoDuino: warning: VEXO_I2C_HZ=1000000 is above 400000: the panels and the SHT2x are "
                    "specified to 400 kHz");
  EXPECT_FALSE(read_file(dir + "/i2c").empty());
}
