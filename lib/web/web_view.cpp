#include "web/web_view.h"

#include "runtime/clock.h"
#include "runtime/log.h"
#include "web/board_feed.h"
#include "web/http_server.h"

namespace vexo::web {
namespace {

// What finish() had to leave to threads still serving a client; held here
// so that it stays reachable until the process ends.
HttpServer *left_server;
BoardFeed *left_feed;

}  // namespace

std::unique_ptr<WebView> WebView::start(const Options &options, const sim::PanelModel *panel, std::string *error) {
  std::unique_ptr<WebView> view(new WebView);
  view->panel_ = panel;
  view->feed_ = new BoardFeed;
  HttpServer::Options server_options;
  server_options.host = options.host;
  server_options.port = options.port;
  server_options.png_scale = options.png_scale;
  server_options.real_clock = options.real_clock;
  view->server_ = new HttpServer(*view->feed_, server_options);
  if (!view->server_->bind(error)) return nullptr;
  view->feed_->publish(clock::now_us());
  view->server_->start();
  log_line("web view at %s", view->server_->url().c_str());
  return view;
}

WebView::~WebView() {
  finish();
  delete server_;
  delete feed_;
}

void WebView::pin_changed(int gpio, bool output, bool level) {
  feed_->pin(clock::now_us(), gpio, output ? PinMode::output : PinMode::input,
             output ? level : feed_->input_level(gpio));
}

void WebView::panel_pushed() {
  if (panel_) feed_->panel(*panel_);
  feed_->publish(clock::now_us());
}

void WebView::before_sleep() { feed_->publish(clock::now_us()); }

bool WebView::input_level(int gpio) const { return feed_->input_level(gpio); }

sim::Reading WebView::measuring(const sim::Reading &scheduled) {
  SensorControl control = feed_->control();
  sim::Reading reading = scheduled;
  if (control.rh) reading.rh = *control.rh;
  if (control.t) reading.t = *control.t;
  if (control.fault == Fault::nack) reading.kind = sim::Reading::Kind::no_answer;
  if (control.fault == Fault::crc) reading.kind = sim::Reading::Kind::bad_crc;
  feed_->measured(reading);
  return reading;
}

void WebView::answered(bool temperature, float value) { feed_->answered(clock::now_us(), temperature, value); }

void WebView::finish() {
  if (finished_) return;
  finished_ = true;
  if (server_->stop(std::chrono::milliseconds(200))) return;
  // A thread still serves a client: leave it the server and the feed.
  left_server = server_;
  left_feed = feed_;
  server_ = nullptr;
  feed_ = nullptr;
}

int WebView::port() const { return server_->port(); }
std::string WebView::url() const { return server_->url(); }

}  // namespace vexo::web
