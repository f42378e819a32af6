/*
 * Opens libpng and giflib when first asked for and fills a table of function pointers from each.
 * libpng() and giflib() go through loaded(), which picks the load() for its table type. A table is
 * handed out only if every call in it was found, so one null check covers them all.
 */
#include "sim/picture_libraries.h"

#include <dlfcn.h>

#include "runtime/log.h"

namespace vexo::sim {
namespace {

// The null check matters: glibc's dlsym takes a null handle as RTLD_DEFAULT and would search the
// whole process.
template <typename Call>
bool resolve(void *handle, const char *name, Call *slot) {
  *slot = handle ? reinterpret_cast<Call>(dlsym(handle, name)) : nullptr;
  return *slot != nullptr;
}

// A table's slot found by the call's own name.
#define VEXO_RESOLVE(table, call) resolve(handle, #call, &(table).call)

// The handle is never closed, since the table's pointers are good only while the library stays
// mapped.
bool load(Libpng *png) {
  void *handle = dlopen("libpng16.so.16", RTLD_NOW | RTLD_LOCAL);
  return VEXO_RESOLVE(*png, png_image_write_to_memory) && VEXO_RESOLVE(*png, png_image_free);
}

bool load(Giflib *gif) {
  void *handle = dlopen("libgif.so.7", RTLD_NOW | RTLD_LOCAL);
  return VEXO_RESOLVE(*gif, EGifOpen) && VEXO_RESOLVE(*gif, EGifCloseFile) &&
         VEXO_RESOLVE(*gif, EGifSetGifVersion) && VEXO_RESOLVE(*gif, EGifPutScreenDesc) &&
         VEXO_RESOLVE(*gif, EGifPutImageDesc) && VEXO_RESOLVE(*gif, EGifPutLine) &&
         VEXO_RESOLVE(*gif, EGifPutExtension) && VEXO_RESOLVE(*gif, EGifPutExtensionLeader) &&
         VEXO_RESOLVE(*gif, EGifPutExtensionBlock) && VEXO_RESOLVE(*gif, EGifPutExtensionTrailer) &&
         VEXO_RESOLVE(*gif, EGifGCBToExtension) && VEXO_RESOLVE(*gif, GifMakeMapObject) &&
         VEXO_RESOLVE(*gif, GifFreeMapObject);
}

#undef VEXO_RESOLVE

// The table, loaded on the first call; the message said once if it cannot be.
template <typename Table>
const Table *loaded(const char *missing_message) {
  // Each Table type has its own set of these statics. A failed load is remembered too, not tried
  // again.
  static Table table;
  static const bool found = load(&table);
  static LogOnce missing;
  if (!found) missing(0, "%s", missing_message);
  return found ? &table : nullptr;
}

}  // namespace

const Libpng *libpng() {
  return loaded<Libpng>("PNG pictures need libpng16.so.16 (Debian package libpng16-16), which cannot be loaded");
}

const Giflib *giflib() {
  return loaded<Giflib>("GIF animations need libgif.so.7 (Debian package libgif7), which cannot be loaded");
}

}  // namespace vexo::sim
