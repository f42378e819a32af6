#include "sim/png_writer.h"

#include <png.h>
#include <string.h>

#include <vector>

namespace vexo::sim {

bool encode_png(const PanelModel &panel, unsigned scale, std::vector<uint8_t> *png) {
  if (scale == 0) return false;
  const unsigned width = (unsigned)panel.width() * scale, height = (unsigned)panel.height() * scale;
  std::vector<uint8_t> pixels((size_t)width * height);
  for (int y = 0; y < panel.height(); ++y) {
    uint8_t *row = &pixels[(size_t)y * scale * width];
    for (int x = 0; x < panel.width(); ++x) memset(row + (size_t)x * scale, panel.lit(x, y) ? 0xFF : 0x00, scale);
    for (unsigned copy = 1; copy < scale; ++copy) memcpy(row + (size_t)copy * width, row, width);
  }

  png_image image;
  memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  image.width = width;
  image.height = height;
  image.format = PNG_FORMAT_GRAY;
  // No filters and light compression: this runs after every push, and a
  // two-colour picture compresses well anyway.
  image.flags = PNG_IMAGE_FLAG_FAST;

  // The first call measures, the second writes.
  png_alloc_size_t size = 0;
  bool encoded = png_image_write_to_memory(&image, nullptr, &size, 0, pixels.data(), (png_int_32)width, nullptr);
  if (encoded) {
    png->resize(size);
    encoded = png_image_write_to_memory(&image, png->data(), &size, 0, pixels.data(), (png_int_32)width, nullptr);
    png->resize(size);
  }
  png_image_free(&image);
  return encoded;
}

bool write_png(OutputFile &file, const PanelModel &panel, unsigned scale) {
  std::vector<uint8_t> png;
  return encode_png(panel, scale, &png) && file.replace(png.data(), png.size());
}

void PngWriter::call_returned(uint64_t) {
  if (!changed_) return;
  write_png(*file_, *changed_, scale_);
  changed_ = nullptr;
}

}  // namespace vexo::sim
