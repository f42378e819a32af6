// Vexo_Oled: the frame, the text position and the encoding that a sketch
// draws with. Getting the frame onto the panel is the OledPanel's business.
#include "vexo_devices.h"

#include <string.h>

#include "bus/board_bus.h"
#include "devices/oled_panel.h"
#include "devices/settings.h"
#include "runtime/lifecycle.h"
#include "runtime/log.h"
#include "runtime/trace.h"
#include "text/text.h"

using namespace vexo;

namespace {

devices::OledSettings settings;

// log_once keys of this file.
constexpr unsigned long said_unknown_encoding = 0x0E000000ul;  // + the code
constexpr unsigned long said_panel_failed = 0x0E001000ul;

// The panel on the board's bus; nullptr while there is no bus (the board
// has said why, and a later push asks again).
OledPanel *open_panel() {
  bus::I2cBus *bus = bus::open();
  return bus ? new OledPanel(*bus, settings.address, settings.controller) : nullptr;
}

// A panel that does not answer is said once; the sketch goes on drawing and
// every later push tries again, so a panel connected late comes up.
void push(OledPanel *&panel, const FrameBytes &frame, bool full) {
  if (!panel) panel = open_panel();
  if (!panel) return;
  bus::I2cResult result = panel->push(frame, full);
  if (result != bus::I2cResult::ok) {
    unsigned address = settings.address;
    if (result == bus::I2cResult::nack)
      log_once(said_panel_failed, "the OLED panel at I2C address 0x%02x does not answer; "
               "frames are still drawn and display() keeps trying", address);
    else
      log_once(said_panel_failed, "the I2C bus failed while writing to the OLED panel at 0x%02x; "
               "frames are still drawn and display() keeps trying", address);
  }
}

}  // namespace

void devices::set_oled_settings(const OledSettings &given) { settings = given; }

// Runs before main(): it touches nothing but the object.
Vexo_Oled::Vexo_Oled() : frame_{}, x_(0), y_(0), encoding_(0), panel_(nullptr) {}

void Vexo_Oled::begin() {
  lifecycle::LibraryCall in_library;
  trace::call("Vexo_Oled::begin");
  memset(frame_, 0, sizeof frame_);
  x_ = y_ = 0;
  delete panel_;  // a second begin() sets the controller up afresh
  panel_ = open_panel();
  push(panel_, frame_, true);
}

void Vexo_Oled::setEncoding(unsigned char code) {
  lifecycle::LibraryCall in_library;
  trace::call("Vexo_Oled::setEncoding", {code});
  if (code == (unsigned char)text::Encoding::gbk || code == (unsigned char)text::Encoding::utf8) {
    encoding_ = code;
    return;
  }
  log_once(said_unknown_encoding + code,
           "Vexo_Oled::setEncoding(%u): no such encoding (0 is GBK, 1 is UTF-8); text stays %s",
           code, encoding_ == (unsigned char)text::Encoding::utf8 ? "UTF-8" : "GBK");
}

void Vexo_Oled::clearDisplay() {
  lifecycle::LibraryCall in_library;
  trace::call("Vexo_Oled::clearDisplay");
  memset(frame_, 0, sizeof frame_);
  x_ = y_ = 0;
}

void Vexo_Oled::setPos(unsigned char x, unsigned char y) {
  lifecycle::LibraryCall in_library;
  trace::call("Vexo_Oled::setPos", {x, y});
  x_ = x;
  y_ = y;
}

void Vexo_Oled::drawText(char *text) {
  lifecycle::LibraryCall in_library;
  const char *t = text ? text : "";
  trace::call_text("Vexo_Oled::drawText", t);
  text::draw_text(frame_, x_, y_, t, (text::Encoding)encoding_);
}

void Vexo_Oled::drawPoint(unsigned char x, unsigned char y, unsigned char colour) {
  lifecycle::LibraryCall in_library;
  trace::call("Vexo_Oled::drawPoint", {x, y, colour});
  plot(frame_, x, y, colour);
}

void Vexo_Oled::display() {
  lifecycle::LibraryCall in_library;
  trace::call("Vexo_Oled::display");
  push(panel_, frame_, settings.push_full);
}
