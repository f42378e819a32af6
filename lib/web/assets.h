// The page's files, built into the library (lib/web/page): nothing is ever
// read from disk.
#ifndef VEXO_WEB_ASSETS_H
#define VEXO_WEB_ASSETS_H

#include <stddef.h>

#include <string>

namespace vexo::web {

struct Asset {
  const char *path;  // "/", "/view.js", ...
  const char *type;  // its Content-Type
  const unsigned char *data;
  size_t size;
};

// nullptr when there is no such file.
const Asset *find_asset(const std::string &path);

}  // namespace vexo::web

#endif
