// Where the web view listens, and how it tells board time.
#ifndef VEXO_WEB_SERVER_OPTIONS_H
#define VEXO_WEB_SERVER_OPTIONS_H

#include <string>

namespace vexo::web {

struct ServerOptions {
  std::string host = "127.0.0.1";
  int port = 0;            // 0: any free port
  unsigned png_scale = 1;  // as VEXO_PNG_SCALE
  bool real_clock = true;  // board time runs on between publications
  bool read_only = false;  // a real board: what the library did is shown, nothing is driven
};

}  // namespace vexo::web

#endif
