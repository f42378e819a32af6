// Serial's number formats and the number helpers, as sketches written for
// microcontroller libraries expect them.
#include <gtest/gtest.h>

#include <limits.h>
#include <math.h>

#include <algorithm>
#include <functional>
#include <set>
#include <string>

#include "vexoduino.h"

namespace {

// Runs print with standard output captured and returns the text it wrote. The flush moves anything
// still in stdio's buffer into the capture before it ends. GoogleTest allows one such capture at a
// time, so print must not start another.
std::string printed(const std::function<void()> &print) {
  testing::internal::CaptureStdout();
  print();
  fflush(stdout);
  return testing::internal::GetCapturedStdout();
}

}  // namespace

TEST(Serial, PrintsNumbersInTheBasesAndDigitsSketchesAskFor) {
  struct Case {
    // Held as a callable so that nothing prints until the capture is running; its result is the
    // byte count the call reports.
    std::function<size_t()> print;
    // A std::string carries its length, so the expected bytes may include a NUL, as in the
    // three-byte write case.
    std::string expected;
  };
  const Case cases[] = {
      {[] { return Serial.print(42); }, "42"},
      {[] { return Serial.print(-42); }, "-42"},
      {[] { return Serial.print(255, HEX); }, "FF"},
      {[] { return Serial.print(255, OCT); }, "377"},
      {[] { return Serial.print(5, BIN); }, "101"},
      {[] { return Serial.print(0, BIN); }, "0"},
      {[] { return Serial.print(-1, HEX); }, "FFFFFFFF"},  // an int's own width
      {[] { return Serial.print((long long)-1, HEX); }, "FFFFFFFFFFFFFFFF"},
      {[] { return Serial.print((unsigned char)200); }, "200"},
      {[] { return Serial.print(LLONG_MIN); }, "-9223372036854775808"},
      {[] { return Serial.print(ULLONG_MAX); }, "18446744073709551615"},
      {[] { return Serial.print('A'); }, "A"},
      {[] { return Serial.print(3.14159); }, "3.14"},  // two decimals
      {[] { return Serial.print(2.675f, 1); }, "2.7"},
      {[] { return Serial.print(-0.5, 0); }, "-0"},
      {[] { return Serial.print(1.0 / 3, 5); }, "0.33333"},
      {[] { return Serial.print(NAN); }, "nan"},
      {[] { return Serial.print(-INFINITY); }, "-inf"},
      {[] { return Serial.println(26, HEX); }, "1A\n"},
      {[] { return Serial.println("hi"); }, "hi\n"},
      {[] { return Serial.println(); }, "\n"},
      {[] { return Serial.println(1.5); }, "1.50\n"},
      {[] { return Serial.printf("%d-%s", 7, "x"); }, "7-x"},
      {[] { return Serial.write('z'); }, "z"},
      {[] { return Serial.write((const uint8_t *)"a\0b", 3); }, std::string("a\0b", 3)},
  };
  for (const Case &c : cases) {
    size_t written = 0;
    std::string out = printed([&] { written = c.print(); });
    EXPECT_EQ(out, c.expected);
    // The count includes the line end: println(26, HEX) gives "1A" and a line feed, so 3.
    EXPECT_EQ(written, out.size()) << out;
  }
}

TEST(Serial, ABaseItCannotPrintInIsDecimal) {
  // Base 1 falls back to decimal, while 36 is still a usable base, whose highest digit, 35, is Z.
  EXPECT_EQ(printed([] { Serial.print(12, 1); }), "12");
  EXPECT_EQ(printed([] { Serial.print(35, 36); }), "Z");
}

TEST(Serial, ReadsNothingWhenStandardInputHasNothing) {
  // The test runner's standard input may be anything; a read never waits
  // and -1 means nothing is there.
  int available = Serial.available();
  EXPECT_GE(available, 0);
  // Reading is checked only when nothing waits, since input that is there would make read() return
  // a byte.
  if (available == 0) {
    EXPECT_EQ(Serial.read(), -1);
  }
  EXPECT_TRUE(Serial);
}

TEST(Random, StaysInItsRangeAndRepeatsForASeed) {
  randomSeed(7);
  std::set<long> seen;
  for (int i = 0; i < 2000; ++i) {
    long r = random(10);
    ASSERT_GE(r, 0);
    ASSERT_LT(r, 10);
    seen.insert(r);
    long s = random(-3, 3);
    ASSERT_GE(s, -3);
    ASSERT_LT(s, 3);
  }
  EXPECT_EQ(seen.size(), 10u) << "every value comes up";
  randomSeed(7);
  long first = random(1000000);
  randomSeed(7);
  EXPECT_EQ(random(1000000), first);
  // An empty or reversed range returns its lower bound, which is 0 for the one-argument form.
  EXPECT_EQ(random(0), 0);
  EXPECT_EQ(random(-5), 0);
  EXPECT_EQ(random(5, 5), 5);
  EXPECT_EQ(random(9, 2), 9);
  // The width of this range does not fit in a signed long, so a plain max - min would overflow.
  long wide = random(LONG_MIN, LONG_MAX);
  EXPECT_LT(wide, LONG_MAX);
}

TEST(Map, ScalesAsTheFormulaDoes) {
  // 512 * 255 / 1023 is 127.6, and integer division drops the fraction.
  EXPECT_EQ(map(512, 0, 1023, 0, 255), 127);
  EXPECT_EQ(map(0, 0, 1023, 0, 255), 0);
  EXPECT_EQ(map(1023, 0, 1023, 0, 255), 255);
  EXPECT_EQ(map(5, 0, 10, 100, 0), 50);   // a reversed range
  EXPECT_EQ(map(-1, 0, 10, 0, 100), -10); // outside the range, not held to it
  EXPECT_EQ(map(3, 7, 7, 1, 2), 1);       // an empty range gives out_min
  // Both the input span and its product with 100 exceed a signed long, yet the top must still map
  // exactly to 100.
  EXPECT_EQ(map(LONG_MAX, LONG_MIN, LONG_MAX, 0, 100), 100);
}

TEST(SketchHelpers, BehaveAsTheirNamesSay) {
  EXPECT_EQ(constrain(300, 0, 255), 255);
  EXPECT_EQ(constrain(-4, 0, 255), 0);
  // The mixed argument types must not turn the value into an int, which would give 0.
  EXPECT_EQ(constrain(0.5, 0, 1), 0.5);
  EXPECT_EQ(min(3, 4L), 3L);
  EXPECT_EQ(max(3, 4.5), 4.5);
  EXPECT_EQ(std::min(3, 4), 3);  // the C++ library's stay usable
  {
    using namespace std;
    // With std's names visible too, the unqualified call must still compile without ambiguity.
    EXPECT_EQ(min(2, 9), 2);
    EXPECT_EQ(max(2, 9), 9);
  }
  byte b = 0;
  bitWrite(b, 7, 1);
  EXPECT_EQ(b, 0x80);
  bitWrite(b, 7, 0);
  bitWrite(b, 8, 1);  // outside a byte: nothing
  EXPECT_EQ(b, 0);
  EXPECT_EQ(bitRead(0x10, 4), 1);
  // Bit 40 lies beyond a 32-bit int, where a bare shift would be undefined; it reads as 0.
  EXPECT_EQ(bitRead(0x10, 40), 0);
  EXPECT_EQ(bit(3), 8UL);
  EXPECT_EQ(bit(-1), 0UL);
  boolean yes = true;
  EXPECT_TRUE(yes);
}
