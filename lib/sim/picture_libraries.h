// libpng and giflib, loaded on a run's first picture: a run that writes
// no PNG or GIF loads neither, nor the zlib that libpng needs.
#ifndef VEXO_SIM_PICTURE_LIBRARIES_H
#define VEXO_SIM_PICTURE_LIBRARIES_H

#include <gif_lib.h>
#include <png.h>

namespace vexo::sim {

// The calls the PNG encoder makes, with <png.h>'s own types.
struct Libpng {
  decltype(&::png_image_write_to_memory) png_image_write_to_memory;
  decltype(&::png_image_free) png_image_free;
};

// The calls the GIF writer makes, with <gif_lib.h>'s own types.
struct Giflib {
  decltype(&::EGifOpen) EGifOpen;
  decltype(&::EGifCloseFile) EGifCloseFile;
  decltype(&::EGifSetGifVersion) EGifSetGifVersion;
  decltype(&::EGifPutScreenDesc) EGifPutScreenDesc;
  decltype(&::EGifPutImageDesc) EGifPutImageDesc;
  decltype(&::EGifPutLine) EGifPutLine;
  decltype(&::EGifPutExtension) EGifPutExtension;
  decltype(&::EGifPutExtensionLeader) EGifPutExtensionLeader;
  decltype(&::EGifPutExtensionBlock) EGifPutExtensionBlock;
  decltype(&::EGifPutExtensionTrailer) EGifPutExtensionTrailer;
  decltype(&::EGifGCBToExtension) EGifGCBToExtension;
  decltype(&::GifMakeMapObject) GifMakeMapObject;
  decltype(&::GifFreeMapObject) GifFreeMapObject;
};

// Loaded on the first call and kept for the life of the process; nullptr,
// with one message, when the library cannot be loaded.
const Libpng *libpng();
const Giflib *giflib();

}  // namespace vexo::sim

#endif
