// echopanel on the simulated board: each argument a line of UTF-8 text on
// the panel, long ones in pieces that keep every character whole, and exit
// status 0 whatever the arguments.
#include <gtest/gtest.h>

#include "oled_oracle.h"
#include "process.h"

namespace {

// The panel once every argument has been drawn, each followed by a line feed.
std::string picture_of(const std::vector<std::string> &args) {
  oracle::Screen screen;
  int x = 0, y = 0;
  for (const std::string &a : args) screen.text(a + "\n", x, y);
  return screen.str();
}

// The bytes of a traced text argument.
std::string unhex(const std::string &hex) {
  std::string out;
  if (hex == "-") return out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) out += (char)std::stoi(hex.substr(i, 2), nullptr, 16);
  return out;
}

TEST(Echopanel, ShowsEachArgumentAsALineAndExitsWithStatusZero) {
  struct Case {
    const char *what;
    std::vector<std::string> args;
  } cases[] = {
      {"no arguments", {}},
      {"one", {"hello"}},
      {"an empty one between two", {"top", "", "third"}},
      {"percent signs", {"100% %s %d %n"}},
      {"18 bytes, wrapping at the right edge", {"abcdefghijklmnopqr"}},
      {"Chinese", {u8"你好", "world"}},
      {"more lines than the panel has", {"one", "two", "three", "four", "five", "six"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    std::string dir = temp_dir();
    ProgramRun run = run_program("echopanel", {c.args, {"VEXO_TRACE=" + dir + "/trace", "VEXO_PNG=" + dir + "/panel.png"}});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(oracle::Screen::from_png(dir + "/panel.png").str(), picture_of(c.args));

    std::vector<TraceLine> trace = read_trace(dir + "/trace");
    std::vector<std::string> expected = {"setup", "sayHello", "Vexo_Oled::begin", "Vexo_Oled::setEncoding 1",
                                         "Vexo_Oled::clearDisplay"};
    for (const std::string &a : c.args) {
      expected.push_back("Vexo_Oled::drawText " + oracle::hex(a + "\n"));
      expected.push_back("Vexo_Oled::display");
    }
    expected.push_back("loop");
    expected.push_back("exit 0");
    std::vector<std::string> calls;
    for (const TraceLine &t : trace) calls.push_back(t.text);
    EXPECT_EQ(calls, expected);
  }
}

// An argument too long for buf is drawn whole: in pieces of at most 18
// bytes, each one valid UTF-8 by iconv, the line feed after the last, and
// one display() for the argument.
TEST(Echopanel, DrawsALongArgumentInPiecesThatKeepEachCharacterWhole) {
  const std::vector<std::string> args = {
      u8"ab你好，世界！and more: 显示屏上的中文",
      "0123456789012345678",  // 19 bytes, one more than fits
      u8"汉字汉字汉字汉字汉字汉字",  // 36 bytes, pieces of 18
      "abcdefghijklmnopqrstuvwxyz0123456789ABCD",  // 40 bytes: 18, 18 and 4
  };
  std::string dir = temp_dir();
  ProgramRun run = run_program("echopanel", {args, {"VEXO_TRACE=" + dir + "/trace", "VEXO_PNG=" + dir + "/panel.png"}});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(oracle::Screen::from_png(dir + "/panel.png").str(), picture_of(args));

  std::vector<TraceLine> trace = read_trace(dir + "/trace");
  size_t at = 0;
  while (at < trace.size() && trace[at].name != "Vexo_Oled::clearDisplay") ++at;
  for (const std::string &a : args) {
    SCOPED_TRACE(a);
    std::string drawn;
    for (++at; at < trace.size() && trace[at].name == "Vexo_Oled::drawText"; ++at) {
      std::string piece = unhex(trace[at].args.at(0));
      bool last = !piece.empty() && piece.back() == '\n';
      EXPECT_LE(piece.size() - last, 18u) << "bytes before the line feed";
      EXPECT_EQ(piece.find('\n'), last ? piece.size() - 1 : std::string::npos);
      EXPECT_NO_THROW(oracle::convert(piece, "UTF-8", "UTF-16LE")) << "a character split";
      drawn += piece;
    }
    EXPECT_EQ(drawn, a + "\n");
    ASSERT_LT(at, trace.size());
    EXPECT_EQ(trace[at].text, "Vexo_Oled::display");
  }
}

}  // namespace
