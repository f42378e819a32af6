// Vexo_Oled: the frame, the text position and the encoding that a sketch
// draws with. Getting the frame onto the panel is the OledDriver's business.
#include "vexo_devices.h"

#include <string.h>

#include <memory>

#include "bus/board_bus.h"
#include "devices/oled_driver.h"
#include "devices/settings.h"
#include "runtime/log.h"
#include "runtime/sketch_call.h"
#include "text/text.h"

using namespace vexo;

// The controller driver of one Vexo_Oled, which the public header does not
// show; nullptr while there is no bus (the board has said why, and a later
// push asks again).
struct __attribute__((visibility("hidden"))) Vexo_Oled::Connection {
  std::unique_ptr<OledDriver> driver;
};

namespace {

devices::OledSettings settings;

std::unique_ptr<OledDriver> open_driver() {
  bus::I2cBus *bus = bus::board_bus();
  return bus ? std::make_unique<OledDriver>(*bus, settings.address, settings.controller) : nullptr;
}

// A panel that does not answer is said once, whichever way it fails; the
// sketch goes on drawing and every later push tries again, so a panel
// connected late comes up.
LogOnce panel_failed;

void push(std::unique_ptr<OledDriver> &driver, const FrameBytes &frame, bool full) {
  if (!driver) driver = open_driver();
  if (!driver) return;
  bus::I2cResult result = driver->push(frame, full);
  if (result != bus::I2cResult::ok) {
    unsigned address = settings.address;
    if (result == bus::I2cResult::nack)
      panel_failed(0, "the OLED panel at I2C address 0x%02x does not answer; "
                   "frames are still drawn and display() keeps trying", address);
    else
      panel_failed(0, "the I2C bus failed while writing to the OLED panel at 0x%02x; "
                   "frames are still drawn and display() keeps trying", address);
  }
}

}  // namespace

void devices::set_oled_settings(const OledSettings &given) { settings = given; }

// Runs before main(): it touches nothing but the object.
Vexo_Oled::Vexo_Oled() : frame_{}, x_(0), y_(0), encoding_(0), connection_(nullptr) {}

// No library call: it may run as the process exits, after the run's end.
Vexo_Oled::~Vexo_Oled() { delete connection_; }

Vexo_Oled::Vexo_Oled(Vexo_Oled &&other) noexcept
    : x_(other.x_), y_(other.y_), encoding_(other.encoding_), connection_(other.connection_) {
  memcpy(frame_, other.frame_, sizeof frame_);
  other.connection_ = nullptr;
}

Vexo_Oled &Vexo_Oled::operator=(Vexo_Oled &&other) noexcept {
  if (this == &other) return *this;
  delete connection_;
  memcpy(frame_, other.frame_, sizeof frame_);
  x_ = other.x_;
  y_ = other.y_;
  encoding_ = other.encoding_;
  connection_ = other.connection_;
  other.connection_ = nullptr;
  return *this;
}

void Vexo_Oled::begin() {
  SketchCall call("Vexo_Oled::begin");
  memset(frame_, 0, sizeof frame_);
  x_ = y_ = 0;
  // A second begin() sets the controller up afresh; the old driver goes
  // once the new one is there, so that the object never holds a freed one.
  Connection *fresh = new Connection{open_driver()};
  delete connection_;
  connection_ = fresh;
  push(connection_->driver, frame_, true);
}

void Vexo_Oled::setEncoding(unsigned char code) {
  SketchCall call("Vexo_Oled::setEncoding", {code});
  if (code == (unsigned char)text::Encoding::gbk || code == (unsigned char)text::Encoding::utf8) {
    encoding_ = code;
    return;
  }
  // One line for the first unknown code, whichever it is.
  static LogOnce no_such_encoding;
  no_such_encoding(0, "Vexo_Oled::setEncoding(%u): no such encoding (0 is GBK, 1 is UTF-8); text stays %s", code,
                   encoding_ == (unsigned char)text::Encoding::utf8 ? "UTF-8" : "GBK");
}

void Vexo_Oled::clearDisplay() {
  SketchCall call("Vexo_Oled::clearDisplay");
  memset(frame_, 0, sizeof frame_);
  x_ = y_ = 0;
}

void Vexo_Oled::setPos(unsigned char x, unsigned char y) {
  SketchCall call("Vexo_Oled::setPos", {x, y});
  x_ = x;
  y_ = y;
}

void Vexo_Oled::drawText(char *text) {
  const char *t = text ? text : "";
  SketchCall call("Vexo_Oled::drawText", t);
  text::draw_text(frame_, x_, y_, t, (text::Encoding)encoding_);
}

void Vexo_Oled::drawPoint(unsigned char x, unsigned char y, unsigned char colour) {
  SketchCall call("Vexo_Oled::drawPoint", {x, y, colour});
  static LogOnce no_such_colour;
  if (colour > colour_invert)
    no_such_colour(0, "Vexo_Oled::drawPoint(%u, %u, %u): no such colour (0 off, 1 on, 2 invert); the point stays as it is",
                   x, y, colour);
  plot(frame_, x, y, colour);
}

void Vexo_Oled::display() {
  SketchCall call("Vexo_Oled::display");
  if (!connection_) connection_ = new Connection;
  push(connection_->driver, frame_, settings.push_full);
}
