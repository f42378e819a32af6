// The web view, from its module: libVexoDuino-web, installed beside the
// library, is loaded only by a run that asks for the view.
#ifndef VEXO_RUNNER_WEB_MODULE_H
#define VEXO_RUNNER_WEB_MODULE_H

#include <memory>
#include <string>

#include "sim/inputs.h"
#include "sim/observer.h"
#include "sim/panel_model.h"
#include "web/server_options.h"

namespace vexo::runner {

// Loads the module and starts the view (it prints its URL): the observer
// to watch the board with, and in *inputs what drives the board's inputs.
// nullptr, with *error, when the module cannot be loaded or the address
// cannot be had. (Only through these two: the view's own code is the
// module's.)
std::unique_ptr<sim::Observer> start_web_view(const web::ServerOptions &options, const sim::PanelModel &panel,
                                              sim::BoardInputs **inputs, std::string *error);

}  // namespace vexo::runner

#endif
