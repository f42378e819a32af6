// The OLED controller driver: SSD1306 or SH1106 on I2C, in page addressing
// mode. It keeps a copy of the controller's display RAM so that a push
// sends only the columns that changed, and it knows nothing of clocks, pins
// or boards: bytes go out through the bus seam and nowhere else.
#ifndef VEXO_DEVICES_OLED_DRIVER_H
#define VEXO_DEVICES_OLED_DRIVER_H

#include <stddef.h>
#include <stdint.h>

#include "bus/i2c_bus.h"
#include "datasheets/ssd1306.h"
#include "text/raster.h"

namespace vexo {

class OledDriver {
public:
  using Controller = ssd1306::Controller;

  // Nothing is sent until the first push.
  OledDriver(bus::I2cBus &bus, uint8_t address, Controller controller);

  // Shows frame on the panel. A controller not yet set up (or not heard
  // from since a failure) first gets its init sequence and then the whole
  // frame; otherwise only what differs from the RAM copy goes out, unless
  // full asks for the whole frame. Messages keep within the bus's longest
  // write. On failure the RAM copy is forgotten, so the next push starts
  // again from the init sequence.
  bus::I2cResult push(const FrameBytes &frame, bool full);

private:
  bus::I2cResult push_changes(int page, const uint8_t *row);
  int new_run_cost(int after_x, int x) const;
  bus::I2cResult write_columns(int page, int x, int count, const uint8_t *row);
  size_t address(int page, int column, uint8_t *message);
  bus::I2cResult send(const uint8_t *bytes, size_t length);

  bus::I2cBus &bus_;
  uint8_t address_;
  Controller controller_;
  bool known_ = false;  // the controller is set up and ram_ is what it holds
  // What the controller holds, -1 where unknown: its page, its column
  // pointer (a RAM column, the SH1106 offset included) and the two nibbles
  // of its column register.
  int page_ = -1, column_ = -1, low_ = -1, high_ = -1;
  FrameBytes ram_;
};

}  // namespace vexo

#endif
