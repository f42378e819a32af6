// The entry of libVexoDuino-web, the module the library loads when a run
// asks for the web view, so that a run without it loads none of what the
// server needs. The layers' code the web view calls lives in the library,
// which exports none of it: the module's own definitions of those calls
// hand them on to the library's, through the table it passes at start.
#include <stdarg.h>
#include <stdio.h>

#include "runtime/clock.h"
#include "runtime/lifecycle.h"
#include "runtime/log.h"
#include "runtime/stdout_tap.h"
#include "sim/png_writer.h"
#include "web/library_calls.h"
#include "web/web_view.h"

namespace vexo {
namespace {

const web::LibraryCalls *library;

}  // namespace

void log_line(const char *format, ...) {
  char message[1024];
  va_list args;
  va_start(args, format);
  vsnprintf(message, sizeof message, format, args);
  va_end(args);
  library->log_text(message);
}

uint64_t clock::now_ns() { return library->now_ns(); }
void clock::hold(bool held) { library->hold(held); }
bool clock::held() { return library->held(); }

bool sim::encode_png(const PanelModel &panel, unsigned scale, std::vector<uint8_t> *png) {
  return library->encode_png(panel, scale, png);
}

bool stdout_tap::install(Watcher watcher, void *context) { return library->tap_stdout(watcher, context); }
void stdout_tap::remove() { library->untap_stdout(); }

// The library's own constructor and destructor, run on this object.
lifecycle::NoSignalsHere::NoSignalsHere() { library->no_signals_begin(this); }
lifecycle::NoSignalsHere::~NoSignalsHere() { library->no_signals_end(this); }

}  // namespace vexo

extern "C" __attribute__((visibility("default"))) vexo::web::WebView *vexo_start_web_view(
    const vexo::web::LibraryCalls *calls, const vexo::web::ServerOptions &options, const vexo::sim::PanelModel &panel,
    std::string *error) {
  vexo::library = calls;
  return vexo::web::WebView::start(options, panel, error).release();
}
