// The simulated board in a browser (VEXO_VIEW=web, VEXO_WEB): an observer
// of the board that publishes what changed in its feed at the points where
// the board stands still (a call has returned, a wait begins), and drives
// the board's inputs from what the page's user sets. Its HTTP server serves
// the page, the state and the inputs from the feed, on threads of its own.
#ifndef VEXO_WEB_WEB_VIEW_H
#define VEXO_WEB_WEB_VIEW_H

#include <stdint.h>

#include <memory>
#include <string>

#include "sim/frame_levels.h"
#include "sim/inputs.h"
#include "sim/observer.h"
#include "sim/panel_model.h"
#include "web/server_options.h"

namespace vexo::web {

class BoardFeed;
class HttpServer;

class WebView final : public sim::Observer, public sim::BoardInputs {
public:
  using Options = ServerOptions;

  // Binds the address and starts serving; prints the URL on stderr.
  // nullptr, with *error, when the address cannot be had.
  static std::unique_ptr<WebView> start(const Options &options, const sim::PanelModel &panel, std::string *error);
  ~WebView() override;

  // ---- The board's thread.
  void pin_changed(uint64_t at_ns, int gpio, const sim::Pins &pins) override;
  void panel_changed(uint64_t at_ns, const sim::PanelModel &panel) override;
  void sensor_converting(uint64_t at_ns, const sim::Conversion &conversion) override;
  void sensor_silent(uint64_t at_ns, sim::Conversion::Quantity quantity) override;
  void call_returned(uint64_t at_ns) override;
  bool wants_refresh() const override { return true; }
  void refresh(uint64_t at_ns) override;
  void before_wait(uint64_t at_ns, uint64_t ns) override;
  void finish(uint64_t at_ns) override;  // the server stops
  int input_drive(int gpio) override;
  sim::Reading measuring(const sim::Reading &scheduled) override;

  int port() const;
  std::string url() const;

private:
  WebView() = default;

  const sim::PanelModel *panel_changed_ = nullptr;  // since the last publication
  // Pins changed since the last publication, or shown then otherwise than
  // they stood: the next refresh publishes.
  bool pins_unpublished_ = false;
  sim::FrameLevels levels_;
  bool bad_checksum_ = false;  // the reading of the last command answers with a broken CRC
  std::unique_ptr<BoardFeed> feed_;
  std::unique_ptr<HttpServer> server_;
  bool finished_ = false;
  bool tapped_ = false;  // stdout goes through the feed's console too
};

}  // namespace vexo::web

#endif
