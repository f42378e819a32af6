// What the sketch's calls cost on the virtual clock: readings take 1 us
// each, and a run of calls without a wait is free up to 100 calls, then
// 1 us a call, until board time moves again by something else.
#include <gtest/gtest.h>

#include "runtime/clock.h"
#include "runtime/sketch_call.h"
#include "vexoduino.h"

using namespace vexo;

namespace {

void calls(unsigned n) {
  for (unsigned i = 0; i < n; ++i) SketchCall call("write");
}

}  // namespace

TEST(CallCost, ReadingsTakeAMicrosecondAndReadAtItsEnd) {
  clock::start(true);
  EXPECT_EQ(micros(), 1u);
  EXPECT_EQ(micros(), 2u);
  EXPECT_EQ(millis(), 0u);
  EXPECT_EQ(clock::now_ns(), 3000u);
  digitalRead(5);
  EXPECT_EQ(clock::now_ns(), 4000u);
}

TEST(CallCost, CallsPastTheHundredthWithoutAWaitTakeAMicrosecondEach) {
  clock::start(true);
  calls(clock::free_calls);
  EXPECT_EQ(clock::now_ns(), 0u);
  calls(10);
  EXPECT_EQ(clock::now_ns(), 10 * clock::busy_call_ns);
  // A wait, a transfer or a reading gives the next hundred free.
  for (void (*moves)() : {+[] { delay(0); }, +[] { clock::charge_ns(250); }, +[] { micros(); }}) {
    moves();
    uint64_t after = clock::now_ns();
    calls(clock::free_calls);
    EXPECT_EQ(clock::now_ns(), after);
    calls(1);
    EXPECT_EQ(clock::now_ns(), after + clock::busy_call_ns);
  }
  // The library's calls to itself cost nothing.
  SketchCall outer("outer");
  uint64_t before = clock::now_ns();
  calls(1000);
  EXPECT_EQ(clock::now_ns(), before);
}
