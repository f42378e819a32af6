// What the web view's module (libVexoDuino-web) uses of the library that
// loads it. The library keeps its own code to itself (exports.map), so it
// hands the module these calls at start instead, and the module's copies
// of log_line, clock::now_ns and clock::hold, sim::encode_png, lifecycle::NoSignalsHere
// and stdout_tap (module/web_module.cpp) go through them: there is one
// clock, one stderr, one PNG encoder, one owner of the signals and one
// stdout.
#ifndef VEXO_WEB_LIBRARY_CALLS_H
#define VEXO_WEB_LIBRARY_CALLS_H

#include <stdint.h>

#include <string>
#include <vector>

#include "runtime/lifecycle.h"
#include "runtime/stdout_tap.h"
#include "sim/panel_model.h"
#include "web/server_options.h"

namespace vexo::web {

class WebView;

struct LibraryCalls {
  void (*log_text)(const char *message);  // one whole message, as log_line writes it
  uint64_t (*now_ns)();
  bool (*encode_png)(const sim::PanelModel &panel, unsigned scale, std::vector<uint8_t> *png);
  // NoSignalsHere's constructor and destructor, on an object the module made.
  void (*no_signals_begin)(lifecycle::NoSignalsHere *place);
  void (*no_signals_end)(lifecycle::NoSignalsHere *place);
  bool (*tap_stdout)(stdout_tap::Watcher watcher, void *context);
  void (*untap_stdout)();
  void (*hold)(bool held);  // the pause
  bool (*held)();
};

// The module's one entry, looked up by name: WebView::start with the calls.
using StartWebView = WebView *(*)(const LibraryCalls *calls, const ServerOptions &options,
                                  const sim::PanelModel &panel, std::string *error);
constexpr char start_web_view_symbol[] = "vexo_start_web_view";

}  // namespace vexo::web

#endif
