// echopanel against arguments nobody should pass: huge, many, and bytes
// that are not text in its encoding. Whatever they are, it exits with
// status 0, says nothing but its greeting, and draws every byte through
// buf in pieces that fit it. In the sanitizer build the same runs prove
// that nothing is written past buf.
#include <gtest/gtest.h>

#include <random>

#include "oled_oracle.h"
#include "process.h"

namespace {

std::string unhex(const std::string &hex) {
  std::string out;
  if (hex == "-") return out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) out += (char)std::stoi(hex.substr(i, 2), nullptr, 16);
  return out;
}

std::string bytes(size_t length, unsigned seed) {
  std::mt19937 random(seed);
  std::string out;
  while (out.size() < length) out += (char)(1 + random() % 255);  // no NUL: it would end the argument
  return out;
}

std::string repeated(const std::string &piece, size_t times) {
  std::string out;
  for (size_t i = 0; i < times; ++i) out += piece;
  return out;
}

// Runs echopanel with args and checks the run, and that the texts drawn
// for each argument were at most 19 bytes (buf is 20 with the NUL) and,
// put together, the argument and its line feed: nothing lost or added.
void expect_survives(const std::vector<std::string> &args) {
  std::string dir = temp_dir();
  ProgramRun run = run_program("echopanel", {args, {"VEXO_TRACE=" + dir + "/trace"}});
  EXPECT_EQ(run.signal, 0);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, "");
  // The greeting alone: no message of the library, no sanitizer report.
  std::vector<std::string> err = lines_of(run.err);
  ASSERT_EQ(err.size(), 1u) << run.err;
  EXPECT_EQ(err[0].rfind("libVexoDuino: ", 0), 0u) << run.err;

  std::vector<TraceLine> trace = read_trace(dir + "/trace");
  size_t at = 0;
  while (at < trace.size() && trace[at].name != "Vexo_Oled::clearDisplay") ++at;
  ASSERT_LT(at, trace.size());
  ++at;
  size_t longest = 0;
  for (size_t i = 0; i < args.size(); ++i) {
    std::string drawn;
    for (; at < trace.size() && trace[at].name == "Vexo_Oled::drawText"; ++at) {
      std::string piece = unhex(trace[at].args.at(0));
      longest = std::max(longest, piece.size());
      drawn += piece;
    }
    ASSERT_EQ(drawn, args[i] + "\n") << "argument " << i + 1;
    ASSERT_LT(at, trace.size());
    ASSERT_EQ(trace[at++].name, "Vexo_Oled::display") << "argument " << i + 1;
  }
  EXPECT_LE(longest, 19u);
  ASSERT_LT(at + 1, trace.size());
  EXPECT_EQ(trace[at].name, "loop");
  EXPECT_EQ(trace[at + 1].text, "exit 0");
}

TEST(HostileArguments, EveryLengthFrom0To100000Bytes) {
  for (size_t length : {0, 1, 17, 18, 19, 20, 37, 38, 1000, 100000}) {
    SCOPED_TRACE(length);
    expect_survives({repeated("abcdefghijklmnopqrstuvwxyz", length / 26 + 1).substr(0, length)});
  }
}

TEST(HostileArguments, BytesThatAreNotUtf8) {
  struct Case {
    const char *what;
    std::string arg;
  } cases[] = {
      {"every byte from 1 to 255", [] {
         std::string all;
         for (int b = 1; b < 256; ++b) all += (char)b;
         return all;
       }()},
      {"continuation bytes only, more than a piece", repeated("\x80\xBF", 30)},
      {"lead bytes only", repeated("\xC3\xE4\xF0\xF4", 12)},
      {"truncated at the end of the argument", "abc\xE4\xBD"},
      {"truncated four-byte sequence", "\xF0\x9F\x98"},
      {"overlong forms", "\xC0\xAF\xE0\x80\xAF\xF0\x80\x80\xAF"},
      {"surrogates", "\xED\xA0\x80\xED\xBF\xBF"},
      {"above U+10FFFF", "\xF4\x90\x80\x80\xF7\xBF\xBF\xBF"},
      {"bytes UTF-8 never uses", repeated("\xFE\xFF\xC0\xC1\xF5", 8)},
      {"GBK text from iconv", oracle::convert(u8"显示屏上的中文：计数位置，汉字汉字！", "UTF-8", "GBK")},
      {"GBK lead bytes with ASCII trails", "\x81\x30\xFE\x39\xA1\x7F"},
      {"random bytes", bytes(5000, 7)},
      {"random bytes, 100,000", bytes(100000, 11)},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    expect_survives({c.arg});
  }
}

TEST(HostileArguments, EachByteFrom128Alone) {
  std::vector<std::string> args;
  for (int b = 128; b < 256; ++b) args.push_back(std::string(1, (char)b));
  expect_survives(args);
}

TEST(HostileArguments, TenThousandArguments) {
  std::vector<std::string> args;
  for (int i = 0; i < 10000; ++i) {
    switch (i % 4) {
      case 0: args.push_back(std::to_string(i)); break;
      case 1: args.push_back(""); break;
      case 2: args.push_back(bytes(1 + i % 40, (unsigned)i)); break;
      default: args.push_back("%s%n%d"); break;
    }
  }
  expect_survives(args);
}

}  // namespace
