#include "runner/web_module.h"

#include <dlfcn.h>

#include <new>

#include "runtime/clock.h"
#include "runtime/lifecycle.h"
#include "runtime/log.h"
#include "runtime/stdout_tap.h"
#include "sim/png_writer.h"
#include "web/library_calls.h"
#include "web/web_view.h"

namespace vexo::runner {
namespace {

void log_text(const char *message) { log_line("%s", message); }

void no_signals_begin(lifecycle::NoSignalsHere *place) { new (place) lifecycle::NoSignalsHere; }
void no_signals_end(lifecycle::NoSignalsHere *place) { place->~NoSignalsHere(); }

const web::LibraryCalls calls = {log_text,         clock::now_ns,         sim::encode_png,   no_signals_begin,
                                 no_signals_end,   stdout_tap::install,   stdout_tap::remove,
                                 clock::hold,      clock::held};

// Beside the file this code was loaded from: the library's folder, in the
// build tree and where it is installed alike.
std::string module_path() {
  Dl_info self;
  std::string folder;
  if (dladdr((void *)&module_path, &self) && self.dli_fname) {
    folder = self.dli_fname;
    folder.erase(folder.rfind('/') + 1);
  }
  return folder + VEXO_WEB_MODULE;
}

}  // namespace

std::unique_ptr<sim::Observer> start_web_view(const web::ServerOptions &options, const sim::PanelModel &panel,
                                              sim::BoardInputs **inputs, std::string *error) {
  // Never closed: the server's threads may run on while the process exits.
  std::string path = module_path();
  void *module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  auto start = module ? (web::StartWebView)dlsym(module, web::start_web_view_symbol) : nullptr;
  if (!start) {
    const char *why = dlerror();
    *error = "the web view's module cannot be loaded: " + std::string(why ? why : path);
    return nullptr;
  }
  web::WebView *view = start(&calls, options, panel, error);
  *inputs = view;
  return std::unique_ptr<sim::Observer>(view);
}

}  // namespace vexo::runner
