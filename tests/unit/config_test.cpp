// The VEXO_ settings: what is accepted, what is refused, and how it is said.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runner/config.h"

using vexo::Config;
using vexo::ConfigResult;

namespace {

ConfigResult parse(std::vector<std::string> settings) {
  std::vector<char *> environment;
  for (std::string &s : settings) environment.push_back(s.data());
  environment.push_back(nullptr);
  return vexo::parse_config(environment.data());
}

}  // namespace

TEST(Config, DefaultsWithoutSettings) {
  ConfigResult r = parse({"HOME=/root", "PATH=/bin"});
  EXPECT_EQ(r.error, "");
  EXPECT_TRUE(r.warnings.empty());
  EXPECT_EQ(r.config.board, Config::Board::automatic);
  EXPECT_FALSE(r.config.virtual_clock);
  EXPECT_FALSE(r.config.has_run_passes);
  EXPECT_FALSE(r.config.has_run_ms);
  EXPECT_EQ(r.config.i2c_hz, 100000u);
  EXPECT_EQ(r.config.oled_addr, 0x3C);
  EXPECT_EQ(r.config.sht2x_addr, 0x40);
}

TEST(Config, AcceptedValues) {
  ConfigResult r = parse({"VEXO_BOARD=sim", "VEXO_CLOCK=virtual", "VEXO_RUN_PASSES=0", "VEXO_RUN_MS=2500",
                          "VEXO_VIEW=none", "VEXO_I2C_HZ=400000", "VEXO_PUSH=full", "VEXO_OLED_ADDR=0x3d",
                          "VEXO_SHT2X_ADDR=64", "VEXO_OLED=sh1106", "VEXO_PNG_SCALE=4"});
  ASSERT_EQ(r.error, "");
  EXPECT_EQ(r.config.board, Config::Board::sim);
  EXPECT_TRUE(r.config.virtual_clock);
  EXPECT_TRUE(r.config.has_run_passes);
  EXPECT_EQ(r.config.run_passes, 0u);
  EXPECT_EQ(r.config.run_ms, 2500u);
  EXPECT_EQ(r.config.view, Config::View::none);
  EXPECT_EQ(r.config.i2c_hz, 400000u);
  EXPECT_TRUE(r.config.push_full);
  EXPECT_EQ(r.config.oled_addr, 0x3D);
  EXPECT_EQ(r.config.sht2x_addr, 0x40);
  EXPECT_EQ(r.config.oled, vexo::ssd1306::Controller::sh1106);
  EXPECT_EQ(r.config.png_scale, 4u);
}

TEST(Config, RefusedValuesNameTheSettingTheValueAndWhatIsAccepted) {
  struct Case {
    const char *setting, *message;
  } cases[] = {
      {"VEXO_CLOCK=fast", "VEXO_CLOCK=\"fast\" cannot be used: expected real or virtual"},
      {"VEXO_BOARD=", "VEXO_BOARD=\"\" cannot be used: expected auto, sim or linux"},
      {"VEXO_RUN_PASSES=-1", "VEXO_RUN_PASSES=\"-1\" cannot be used: expected a whole number of passes"},
      {"VEXO_RUN_PASSES=10x", "VEXO_RUN_PASSES=\"10x\" cannot be used: expected a whole number of passes"},
      {"VEXO_RUN_MS=1.5", "VEXO_RUN_MS=\"1.5\" cannot be used: expected a whole number of milliseconds"},
      {"VEXO_RUN_MS=0x10", "VEXO_RUN_MS=\"0x10\" cannot be used: expected a whole number of milliseconds"},
      {"VEXO_RUN_PASSES= 1", "VEXO_RUN_PASSES=\" 1\" cannot be used: expected a whole number of passes"},
      {"VEXO_RUN_PASSES=+1", "VEXO_RUN_PASSES=\"+1\" cannot be used: expected a whole number of passes"},
      {"VEXO_OLED_ADDR=0x", "VEXO_OLED_ADDR=\"0x\" cannot be used: expected a 7-bit I2C address from 0x08 to 0x77"},
      {"VEXO_OLED_ADDR=0x3g", "VEXO_OLED_ADDR=\"0x3g\" cannot be used: expected a 7-bit I2C address from 0x08 to 0x77"},
      // Too large or too small says so, and the bound.
      {"VEXO_RUN_MS=99999999999999999999999", "VEXO_RUN_MS=\"99999999999999999999999\" cannot be used: too large (at most 9223372036854)"},
      {"VEXO_RUN_MS=9223372036855", "VEXO_RUN_MS=\"9223372036855\" cannot be used: too large (at most 9223372036854)"},
      {"VEXO_RUN_PASSES=18446744073709551616", "VEXO_RUN_PASSES=\"18446744073709551616\" cannot be used: too large (at most 9223372036854775807)"},
      {"VEXO_I2C_HZ=0", "VEXO_I2C_HZ=\"0\" cannot be used: too small (at least 1000)"},
      {"VEXO_I2C_HZ=3400001", "VEXO_I2C_HZ=\"3400001\" cannot be used: too large (at most 3400000)"},
      {"VEXO_OLED_ADDR=0x78", "VEXO_OLED_ADDR=\"0x78\" cannot be used: too large (at most 0x77)"},
      {"VEXO_SHT2X_ADDR=7", "VEXO_SHT2X_ADDR=\"7\" cannot be used: too small (at least 0x08)"},
      {"VEXO_VIEW=yes", "VEXO_VIEW=\"yes\" cannot be used: expected auto, term, web or none"},
      {"VEXO_PUSH=some", "VEXO_PUSH=\"some\" cannot be used: expected diff or full"},
      {"VEXO_TRACE=", "VEXO_TRACE=\"\" cannot be used: expected a file path"},
      {"VEXO_PNG_SCALE=0", "VEXO_PNG_SCALE=\"0\" cannot be used: too small (at least 1)"},
      {"VEXO_PNG_SCALE=017", "VEXO_PNG_SCALE=\"017\" cannot be used: too large (at most 16)"},
      {"VEXO_GIF_SCALE=17", "VEXO_GIF_SCALE=\"17\" cannot be used: too large (at most 16)"},
      {"VEXO_GIF=", "VEXO_GIF=\"\" cannot be used: expected a file path"},
  };
  for (const Case &c : cases) EXPECT_EQ(parse({c.setting}).error, c.message) << c.setting;
}

TEST(Config, ABusClockAboveFastModeWarnsOnceAndIsUsed) {
  for (const char *hz : {"400000", "400001", "1000000", "3400000"}) {
    ConfigResult r = parse({std::string("VEXO_I2C_HZ=") + hz});
    EXPECT_EQ(r.error, "");
    EXPECT_EQ(r.config.i2c_hz, std::stoul(hz));
    if (r.config.i2c_hz <= 400000) {
      EXPECT_TRUE(r.warnings.empty()) << hz;
    } else {
      ASSERT_EQ(r.warnings.size(), 1u) << hz;
      EXPECT_EQ(r.warnings[0], std::string("VEXO_I2C_HZ=") + hz +
                                   " is above 400000: the panels and the SHT2x are specified to 400 kHz");
    }
  }
}

// Numbers are decimal, a leading 0 too; only the addresses take a 0x form.
TEST(Config, NumbersAreDecimalAndOnlyAddressesTakeHex) {
  ConfigResult r = parse({"VEXO_RUN_PASSES=010", "VEXO_RUN_MS=0016", "VEXO_PNG_SCALE=08", "VEXO_I2C_HZ=0400000",
                          "VEXO_OLED_ADDR=0X3D", "VEXO_SHT2X_ADDR=010"});
  ASSERT_EQ(r.error, "");
  EXPECT_EQ(r.config.run_passes, 10u);
  EXPECT_EQ(r.config.run_ms, 16u);
  EXPECT_EQ(r.config.png_scale, 8u);
  EXPECT_EQ(r.config.i2c_hz, 400000u);
  EXPECT_EQ(r.config.oled_addr, 0x3D);
  EXPECT_EQ(r.config.sht2x_addr, 10);
  // The largest limits the runner can count in board time.
  r = parse({"VEXO_RUN_PASSES=9223372036854775807", "VEXO_RUN_MS=9223372036854"});
  ASSERT_EQ(r.error, "");
  EXPECT_EQ(r.config.run_passes, 9223372036854775807u);
  EXPECT_EQ(r.config.run_ms, 9223372036854u);
}

TEST(Config, UnknownNamesWarnAndTheRunGoesOn) {
  ConfigResult r = parse({"VEXO_CLOKC=virtual", "VEXO_CLOCK=virtual", "VEXOTHER=1"});
  EXPECT_EQ(r.error, "");
  ASSERT_EQ(r.warnings.size(), 1u);
  EXPECT_EQ(r.warnings[0], "unknown setting VEXO_CLOKC ignored (did you mean VEXO_CLOCK?)");
  EXPECT_TRUE(r.config.virtual_clock);
}

// A name at most two edits from a known one, letter case aside, gets the
// known one; a name far from all gets nothing.
TEST(Config, AnUnknownNameCloseToAKnownOneSaysWhichItMayBe) {
  const struct {
    const char *name, *suggestion;
  } cases[] = {
      {"VEXO_clock", "VEXO_CLOCK"},       {"VEXO_RUN_PASES", "VEXO_RUN_PASSES"}, {"VEXO_RUNMS", "VEXO_RUN_MS"},
      {"VEXO_SHT2X_ADR", "VEXO_SHT2X_ADDR"}, {"VEXO_VCDD", "VEXO_VCD"},          {"VEXO_OELD", "VEXO_OLED"},
      {"VEXO_SPEED", nullptr},            {"VEXO_", nullptr},
  };
  for (const auto &c : cases) {
    ConfigResult r = parse({std::string(c.name) + "=1"});
    ASSERT_EQ(r.warnings.size(), 1u) << c.name;
    std::string expected = std::string("unknown setting ") + c.name + " ignored";
    if (c.suggestion) expected += std::string(" (did you mean ") + c.suggestion + "?)";
    EXPECT_EQ(r.warnings[0], expected);
  }
}
