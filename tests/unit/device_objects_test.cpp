// The public device classes as objects of the sketch's own: made, moved,
// remade and dropped, on the stack or in storage that held anything before.
// Under the sanitizers (tools/sanitize-test) a leak or a read of freed or
// unset memory fails these too.
#include <gtest/gtest.h>
#include <malloc.h>

#include <new>
#include <string.h>
#include <type_traits>
#include <utility>

#include "sim_board_fixture.h"
#include "vexo_devices.h"

namespace {

// A copy would share the panel's driver and free it twice.
static_assert(!std::is_copy_constructible_v<Vexo_Oled> && !std::is_copy_assignable_v<Vexo_Oled>);
static_assert(std::is_nothrow_move_constructible_v<Vexo_Oled> && std::is_nothrow_move_assignable_v<Vexo_Oled>);

// Default-initialised at compile time, as Wire is before any code runs.
constexpr TwoWire blank_wire;

struct DeviceObjects : OnASimulatedBoard {
  bool lit(int x, int y) const { return board->panel()->lit(x, y); }
};

TEST_F(DeviceObjects, ADisplayRemadeInEveryPassLeavesNothingBehind) {
  auto heap_in_use = [] { return mallinfo2().uordblks; };
  size_t before = 0;
  for (int pass = 0; pass < 60; ++pass) {
    if (pass == 10) before = heap_in_use();  // once the library's own one-off state is made
    Vexo_Oled oled;
    oled.begin();
    oled.drawPoint(3, 4, 1);
    oled.display();
  }
  EXPECT_LT(heap_in_use() - before, 16u * 1024) << "about 1 KB a pass would be a leak";
  EXPECT_TRUE(lit(3, 4));
}

TEST_F(DeviceObjects, AMovedDisplayTakesItsFrameAndPanelAlong) {
  Vexo_Oled first;
  first.begin();
  first.drawPoint(10, 20, 1);
  Vexo_Oled second(std::move(first));
  second.display();
  EXPECT_TRUE(lit(10, 20));

  Vexo_Oled third;
  third = std::move(second);
  third.drawPoint(11, 20, 1);
  third.display();
  EXPECT_TRUE(lit(10, 20) && lit(11, 20));
  third = std::move(third);
  third.display();
  EXPECT_TRUE(lit(10, 20) && lit(11, 20));

  // Assigned over a begun one, whose panel goes (the sanitizers see a
  // leak); the one moved from can be begun again.
  Vexo_Oled fourth;
  fourth.begin();
  fourth = std::move(third);
  first.begin();
  EXPECT_FALSE(lit(10, 20)) << "a panel set up afresh";
}

// A TwoWire made where garbage lay (as on a used stack) starts as Wire
// does: nothing to read, no transmission under way, no bus begun.
TEST_F(DeviceObjects, ATwoWireMadeOverGarbageStartsEmpty) {
  alignas(TwoWire) unsigned char storage[sizeof(TwoWire)];
  memset(storage, 0xA5, sizeof storage);
  TwoWire *wire = new (storage) TwoWire;
  EXPECT_EQ(wire->available(), 0);
  EXPECT_EQ(wire->read(), -1);
  EXPECT_EQ(wire->endTransmission(), 4) << "no bus before begin()";
  EXPECT_EQ(wire->requestFrom(0x40, 2), 0);
  wire->begin();
  wire->beginTransmission(0x3C);
  EXPECT_EQ(wire->write((uint8_t)0), 1u);
  EXPECT_EQ(wire->endTransmission(), 0);
  wire->~TwoWire();
  (void)blank_wire;
}

}  // namespace
