#include "web/web_view.h"

#include <math.h>

#include "datasheets/sht2x.h"
#include "runtime/log.h"
#include "runtime/stdout_tap.h"
#include "web/board_feed.h"
#include "web/http_server.h"
#include "web/json_api.h"

namespace vexo::web {

std::unique_ptr<WebView> WebView::start(const Options &options, const sim::PanelModel &panel, std::string *error) {
  capture_header_table();
  std::unique_ptr<WebView> view(new WebView);
  view->feed_ = std::make_unique<BoardFeed>(panel, options.read_only);
  view->server_ = std::make_unique<HttpServer>(*view->feed_, options);
  if (!view->server_->bind(error) || !view->server_->start(error)) return nullptr;
  BoardFeed *feed = view->feed_.get();
  view->tapped_ = stdout_tap::install(
      [](void *feed, const char *bytes, size_t size) { static_cast<BoardFeed *>(feed)->printed(bytes, size); }, feed);
  log_line("web view at %s", view->server_->url().c_str());
  if (!view->server_->loopback())
    log_line("the web view is open to the network: anyone who can reach %s can drive the board", view->server_->url().c_str());
  return view;
}

WebView::~WebView() {
  if (server_) finish(0);
}

void WebView::pin_changed(uint64_t at_ns, int gpio, const sim::Pins &pins) {
  feed_->pin(at_ns, gpio, pins);
  levels_.pin_changed(at_ns, gpio, pins);
  pins_unpublished_ = true;
}

void WebView::panel_changed(uint64_t, const sim::PanelModel &panel) { panel_changed_ = &panel; }

void WebView::sensor_converting(uint64_t at_ns, const sim::Conversion &c) {
  bool temperature = c.quantity == sim::Conversion::Quantity::temperature;
  double s = c.signal & ~sht2x::status_bits;
  // What the driver will make of the answer: the datasheet's formula, or
  // NaN for a broken checksum.
  float value = bad_checksum_ ? NAN : (float)(temperature ? sht2x::temperature(s) : sht2x::relative_humidity(s));
  feed_->answered(at_ns / 1000, temperature, value);
}

void WebView::sensor_silent(uint64_t at_ns, sim::Conversion::Quantity quantity) {
  feed_->answered(at_ns / 1000, quantity == sim::Conversion::Quantity::temperature, NAN);
}

// The frame is whole once the sketch's call has returned.
void WebView::call_returned(uint64_t at_ns) {
  if (!panel_changed_) return;
  feed_->panel(*panel_changed_);
  panel_changed_ = nullptr;
  feed_->publish(at_ns / 1000);
}

// Between waits, the pins as they were for most of the time since the last
// publication: a sketch that never waits shows its LEDs as they are lit.
void WebView::refresh(uint64_t at_ns) {
  if (!pins_unpublished_) return;
  bool shown[pins::gpio_count];
  pins_unpublished_ = !levels_.frame(at_ns, shown);
  feed_->publish(at_ns / 1000, shown);
}

// Before a wait, as they stand, which they will for the wait.
void WebView::before_wait(uint64_t at_ns, uint64_t) {
  levels_.restart(at_ns);
  pins_unpublished_ = false;
  feed_->publish(at_ns / 1000);
}

void WebView::finish(uint64_t at_ns) {
  if (finished_) return;
  finished_ = true;
  if (tapped_) stdout_tap::remove();
  feed_->publish(at_ns / 1000);
  server_->stop();
}

int WebView::input_drive(int gpio) { return feed_->input_drive(gpio); }

sim::Reading WebView::measuring(const sim::Reading &scheduled) {
  SensorControl control = feed_->control();
  sim::Reading reading = scheduled;
  if (control.rh) reading.rh = *control.rh;
  if (control.t) reading.t = *control.t;
  if (control.fault == Fault::nack) reading.kind = sim::Reading::Kind::no_answer;
  if (control.fault == Fault::crc) reading.kind = sim::Reading::Kind::bad_crc;
  bad_checksum_ = reading.kind == sim::Reading::Kind::bad_crc;
  feed_->measured(reading);
  return reading;
}

int WebView::port() const { return server_->port(); }
std::string WebView::url() const { return server_->url(); }

}  // namespace vexo::web
