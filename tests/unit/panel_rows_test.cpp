// A panel's packed rows, which copies of whole frames read, against its
// pixels one by one.
#include <gtest/gtest.h>

#include <vector>

#include "sim/ssd1306_emul.h"

using namespace vexo;

namespace {

TEST(PanelRows, PackedRowsAreThePixelsLitShows) {
  // Settings that move or hide what the RAM shows, each on a RAM of noise.
  const std::vector<std::vector<uint8_t>> settings = {
      {0x8D, 0x14, 0xAF},                          // on, as after reset
      {0x8D, 0x14, 0xAF, 0xA1, 0xC8},              // upright, as the driver sets it
      {0x8D, 0x14, 0xAF, 0xA7},                    // inverted
      {0x8D, 0x14, 0xAF, 0xA5},                    // entire display on
      {0x8D, 0x14, 0xAE},                          // off
      {0x8D, 0x10, 0xAF},                          // charge pump off
      {0x8D, 0x14, 0xAF, 0xD3, 0x10, 0x48},        // offset 16, start line 8
      {0x8D, 0x14, 0xAF, 0xA8, 0x1F, 0xC8, 0xA1},  // multiplex 32
  };
  for (ssd1306::Controller controller : {ssd1306::Controller::ssd1306, ssd1306::Controller::sh1106}) {
    for (const auto &commands : settings) {
      sim::Ssd1306Emulator panel(controller);
      std::vector<uint8_t> message = {0x00};
      message.insert(message.end(), commands.begin(), commands.end());
      bus::I2cMessage m = {0x3C, false, message.data(), message.size()};
      uint64_t stretch = 0;
      panel.transfer(&m, 1, 0, &stretch);
      uint8_t row[16];
      for (int y = 0; y < 64; ++y) {
        panel.packed_row(y, row);
        for (int x = 0; x < 128; ++x)
          ASSERT_EQ((row[x >> 3] >> (7 - (x & 7))) & 1, panel.lit(x, y) ? 1 : 0)
              << "pixel " << x << "," << y << " after command " << (int)commands.back();
      }
    }
  }
}

}  // namespace
