// What a view shows of a pin over one frame: the level it held for most of
// the frame's interval.
#include <gtest/gtest.h>

#include "pins/pins.h"
#include "sim/frame_levels.h"

using namespace vexo;

namespace {

// Board time in steps of a thousandth of the shortest frame.
constexpr uint64_t step = sim::FrameLevels::min_frame_ns / 1000;

struct Pin {
  bool output[pins::gpio_count] = {};
  bool level[pins::gpio_count] = {};
  sim::FrameLevels levels;

  void set(uint64_t at_ns, bool high) {
    output[4] = true;
    level[4] = high;
    levels.pin_changed(at_ns * step, 4, sim::Pins{pins::gpio_count, output, level});
  }
  // The level shown for the frame ending at at_ns, and whether every pin is
  // shown as it stands.
  std::pair<bool, bool> frame(uint64_t at_ns) {
    bool shown[pins::gpio_count];
    bool as_they_stand = levels.frame(at_ns * step, shown);
    return {shown[4], as_they_stand};
  }
};

}  // namespace

TEST(FrameLevels, APinIsShownAtTheLevelItHeldForMostOfTheFrame) {
  Pin pin;
  pin.set(0, true);
  pin.set(990, false);  // lit 99 % of the frame, dark at its end
  EXPECT_EQ(pin.frame(1000), std::make_pair(true, false));
  // The next frame shows it as it has stood since.
  EXPECT_EQ(pin.frame(2000), std::make_pair(false, true));

  pin.set(2900, true);  // lit for 10 % only
  EXPECT_EQ(pin.frame(3000), std::make_pair(false, false));

  pin.set(3000, false);
  pin.set(3500, true);  // an exact half: as it stands
  EXPECT_EQ(pin.frame(4000), std::make_pair(true, true));

  // A frame too short to say much: a pin that changed in it is shown as
  // before, and its time counts on into the next frame.
  EXPECT_EQ(pin.frame(4000), std::make_pair(true, true));  // no time at all, no change: as it stands
  pin.set(4000, false);
  EXPECT_EQ(pin.frame(4100), std::make_pair(true, false));
  EXPECT_EQ(pin.frame(5000), std::make_pair(false, true));  // dark all of 4000 to 5000

  // Many toggles add up: lit 3 x 200 of 1000.
  for (uint64_t t = 5000; t < 5700; t += 333) {
    pin.set(t, true);
    pin.set(t + 200, false);
  }
  EXPECT_EQ(pin.frame(6000), std::make_pair(true, false));
}
