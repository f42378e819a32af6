// VEXO_SHT2X, the scripted readings: what is accepted, how a bad list is
// refused, and the drift served when nothing is scripted.
#include <gtest/gtest.h>

#include <math.h>
#include <stdio.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "sim/device_emulators.h"
#include "sim/entry_list.h"
#include "sim/readings.h"

using namespace vexo;
using Kind = sim::Reading::Kind;

namespace {

// The tail that most refusals carry. The tests below compare whole messages, so a change to the
// wording in parse_readings has to be made here too, to the letter.
const char accepted[] =
    "expected <rh>,<t> (percent, degrees Celsius), nack or crc, separated by ';', "
    "or @FILE with one of them a line";

// A file of the test's own in the temporary folder, removed when it goes.
struct FileHolding {
  std::string path;
  // The process id keeps test processes running at the same time off each other's files. Within
  // one process the names must differ, or the second object would overwrite the first one's file.
  FileHolding(const std::string &name, const std::string &text)
      : path(testing::TempDir() + name + "-" + std::to_string(getpid())) {
    FILE *file = fopen(path.c_str(), "w");
    fputs(text.c_str(), file);
    fclose(file);
  }
  ~FileHolding() { unlink(path.c_str()); }
};

// For nack and crc entries rh and t stay 0 and are not compared.
struct Expected {
  Kind kind;
  double rh = 0, t = 0;
};

void expect_readings(const std::string &setting, const std::vector<Expected> &expected) {
  SCOPED_TRACE(setting);
  std::vector<sim::Reading> readings;
  std::string error;
  ASSERT_TRUE(sim::parse_readings(setting, &readings, &error)) << error;
  // The loop indexes both lists by the expected size, so a difference in length has to end the
  // helper here.
  ASSERT_EQ(readings.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(readings[i].kind, expected[i].kind) << i;
    if (expected[i].kind != Kind::air) continue;
    // Compared exactly: a decimal such as -0.001 must parse to the same double the compiler makes
    // of the literal.
    EXPECT_EQ(readings[i].rh, expected[i].rh) << i;
    EXPECT_EQ(readings[i].t, expected[i].t) << i;
  }
}

std::string refusal(const std::string &setting) {
  std::vector<sim::Reading> readings;
  std::string error;
  EXPECT_FALSE(sim::parse_readings(setting, &readings, &error)) << setting;
  return error;
}

}  // namespace

TEST(Sht2xReadings, AcceptedLists) {
  expect_readings("45.5,20", {{Kind::air, 45.5, 20}});
  // Humidity above 100 is accepted, and so is an exponent: 1e1 reads as 10.
  expect_readings("100.5,-40;nack;crc;1e1,0", {{Kind::air, 100.5, -40}, {Kind::no_answer}, {Kind::bad_crc},
                                               {Kind::air, 10, 0}});
  // Blanks around numbers and words are ignored, and a trailing ';' adds no entry. In the file
  // below the same goes for the carriage return, the empty line and the last line feed.
  expect_readings(" 45 , 20 ;nack ;", {{Kind::air, 45, 20}, {Kind::no_answer}});
  FileHolding file("readings", "45,20\r\n\nnack\n  -0.001,-5.5\n");
  expect_readings("@" + file.path,
                  {{Kind::air, 45, 20}, {Kind::no_answer}, {Kind::air, -0.001, -5.5}});
}

TEST(Sht2xReadings, RefusalNamesTheSettingTheEntryAndWhatIsAccepted) {
  struct Case {
    const char *setting, *bad;
  } cases[] = {
      {"45", "45"},          {"45,20,1", "45,20,1"}, {"45;20", "45"},        {"45,nan", "45,nan"},
      {"inf,20", "inf,20"},  {"45,20;NACK", "NACK"}, {"0x10,20", "0x10,20"}, {"45,,20", "45,,20"},
      {"+45,20", "+45,20"}, {"45 20", "45 20"},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(refusal(c.setting), std::string("VEXO_SHT2X=\"") + c.setting + "\" cannot be used: \"" + c.bad +
                                      "\" is not a reading; " + accepted);
  }
  EXPECT_EQ(refusal(";"), std::string("VEXO_SHT2X=\";\" cannot be used: it holds no reading; ") + accepted);

  FileHolding bad("bad-readings", "45,20\nwarm\n");
  const std::string &path = bad.path;
  EXPECT_EQ(refusal("@" + path), "VEXO_SHT2X=\"@" + path + "\" cannot be used: line 2, \"warm\" is not a reading; " +
                                     accepted);
}

// A file of readings that cannot be read says why; one that never ends
// (/dev/zero) or is too large is refused at a stated size, never taking
// more memory than that.
TEST(Sht2xReadings, AFileThatCannotBeReadSaysWhy) {
  std::string missing = testing::TempDir() + "no-such-readings";
  EXPECT_EQ(refusal("@" + missing),
            "VEXO_SHT2X=\"@" + missing + "\" cannot be used: the file cannot be read: no such file");
  std::string folder = testing::TempDir();
  if (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  EXPECT_EQ(refusal("@" + folder),
            "VEXO_SHT2X=\"@" + folder + "\" cannot be used: the file cannot be read: it is a directory");
  EXPECT_EQ(refusal("@/dev/zero"),
            "VEXO_SHT2X=\"@/dev/zero\" cannot be used: the file cannot be read: it is larger than 16 MiB");
  std::string big(sim::max_script_file_bytes, '\n');
  big.replace(0, 6, "45,20\n");
  FileHolding at_limit("largest-readings", big);
  expect_readings("@" + at_limit.path, {{Kind::air, 45, 20}});
  FileHolding over("too-large-readings", big + "\n");
  EXPECT_EQ(refusal("@" + over.path), "VEXO_SHT2X=\"@" + over.path +
                                          "\" cannot be used: the file cannot be read: it is larger than 16 MiB");
}

// The sensor's 16-bit signals carry humidity from -6 to 118.99 %RH and
// temperature from -46.85 to 128.85 degrees (the datasheet's formulas at
// either end); a reading outside is refused, naming the range.
TEST(Sht2xReadings, AReadingTheSensorCannotSendIsRefused) {
  expect_readings("-6,-46.85;118.99,128.85", {{Kind::air, -6, -46.85}, {Kind::air, 118.99, 128.85}});
  const std::string range = "expected a humidity from -6 to 118.99 (%RH) and a temperature from -46.85 to 128.85 "
                            "(degrees Celsius)";
  for (const char *bad : {"150,20", "50,-300", "-6.01,20", "119,20", "50,128.86", "50,-46.86"}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(refusal(std::string("45,20;") + bad), std::string("VEXO_SHT2X=\"45,20;") + bad +
                                                      "\" cannot be used: \"" + bad + "\" is out of the sensor's range; " +
                                                      range);
  }
}

// A message is one line whatever the value holds: a line feed or ESC is
// shown escaped, and a long value is shortened in its middle so that the
// reason still shows.
TEST(Sht2xReadings, ARefusalIsOneLineWhateverTheValue) {
  EXPECT_EQ(refusal("45,20\nwarm\x1b[2J"), std::string("VEXO_SHT2X=\"45,20\\nwarm\\x1b[2J\" cannot be used: \"45,20\\nwarm"
                                                        "\\x1b[2J\" is not a reading; ") + accepted);
  std::string long_entry = "45," + std::string(5000, '7') + "x";
  std::string message = refusal(long_entry);
  EXPECT_LT(message.size(), 600u);
  EXPECT_NE(message.find("45,7777"), std::string::npos);
  EXPECT_NE(message.find("7777x\" is not a reading; "), std::string::npos) << message;
  EXPECT_NE(message.find("\xe2\x80\xa6"), std::string::npos) << message;  // the ellipsis
  EXPECT_EQ(message.find('\n'), std::string::npos);
}

TEST(Sht2xReadings, TheFactoryServesTheListOrRefusesIt) {
  std::string error;
  sim::Observer nobody;
  EXPECT_NE(sim::make_sensor("", nobody, &error), nullptr);  // unset: the drift
  EXPECT_NE(sim::make_sensor("45,20;nack", nobody, &error), nullptr);
  // Checked before the refusal below, which writes to the same string.
  EXPECT_EQ(error, "");
  EXPECT_EQ(sim::make_sensor("45,", nobody, &error), nullptr);
  EXPECT_NE(error.find("\"45,\" is not a reading"), std::string::npos) << error;
}

TEST(Sht2xReadings, DriftIsPlausibleSlowAndOnlyAFunctionOfBoardTime) {
  // Board time is in nanoseconds, so s * second is the time s seconds into the run.
  const uint64_t second = 1000000000;
  // Each low starts high and each high starts low, so that the first sample replaces them.
  double rh_low = 100, rh_high = 0, t_low = 100, t_high = -100;
  for (uint64_t s = 0; s < 3600; ++s) {
    sim::Reading now = sim::drifting_air(s * second), next = sim::drifting_air((s + 1) * second);
    EXPECT_EQ(now.kind, Kind::air);
    EXPECT_LT(fabs(next.rh - now.rh), 0.1) << s;
    EXPECT_LT(fabs(next.t - now.t), 0.02) << s;
    rh_low = fmin(rh_low, now.rh), rh_high = fmax(rh_high, now.rh);
    t_low = fmin(t_low, now.t), t_high = fmax(t_high, now.t);
  }
  EXPECT_GE(rh_low, 30);
  EXPECT_LE(rh_high, 60);
  // Without a least spread, a constant reading would pass the other checks.
  EXPECT_GT(rh_high - rh_low, 5);  // it does drift
  EXPECT_GE(t_low, 18);
  EXPECT_LE(t_high, 26);
  EXPECT_GT(t_high - t_low, 1);
}
