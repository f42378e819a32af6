// The simulated board in a browser (VEXO_VIEW=web, VEXO_WEB): the board's
// thread tells it what changes, it publishes that in its feed at the points
// where the board stands still, and its HTTP server serves the page, the
// state and the user's inputs from there.
#ifndef VEXO_WEB_WEB_VIEW_H
#define VEXO_WEB_WEB_VIEW_H

#include <stdint.h>

#include <memory>
#include <string>

#include "sim/devices.h"
#include "sim/sht2x_emul.h"

namespace vexo::web {

class BoardFeed;
class HttpServer;

class WebView final : public sim::SensorTap {
public:
  struct Options {
    std::string host = "127.0.0.1";
    int port = 0;  // 0: any free port
    unsigned png_scale = 1;
    bool real_clock = true;
  };

  // Binds the address and starts serving; prints the URL on stderr.
  // nullptr, with *error, when the address cannot be had.
  static std::unique_ptr<WebView> start(const Options &options, const sim::PanelModel *panel, std::string *error);
  ~WebView() override;

  // ---- The board's thread.
  void pin_changed(int gpio, bool output, bool level);
  void panel_pushed();
  void before_sleep();  // board time is about to pass: publish
  bool input_level(int gpio) const;
  sim::Reading measuring(const sim::Reading &scheduled) override;
  void answered(bool temperature, float value) override;
  // The run ends: the server stops.
  void finish();

  int port() const;
  std::string url() const;

private:
  WebView() = default;

  const sim::PanelModel *panel_ = nullptr;
  // Both live on the heap: when a client keeps a server thread busy past
  // the end of the run, they are left for the process's end to take.
  BoardFeed *feed_ = nullptr;
  HttpServer *server_ = nullptr;
  bool finished_ = false;
};

}  // namespace vexo::web

#endif
