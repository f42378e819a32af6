#include "sim/png_writer.h"

#include <string.h>
#include <time.h>

#include "runtime/clock.h"
#include "sim/picture_libraries.h"

namespace vexo::sim {
namespace {

constexpr long long pause_ms = 1000 / PngWriter::pictures_per_second;

long long real_ms() {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return now.tv_sec * 1000LL + now.tv_nsec / 1000000;
}

}  // namespace

bool PngEncoder::encode(const PanelModel &panel, unsigned scale) {
  size_ = 0;
  const Libpng *png = libpng();
  if (scale == 0 || !png) return false;
  const unsigned width = (unsigned)panel.width() * scale, height = (unsigned)panel.height() * scale;
  pixels_.resize((size_t)width * height);
  for (int y = 0; y < panel.height(); ++y) {
    uint8_t *row = &pixels_[(size_t)y * scale * width];
    for (int x = 0; x < panel.width(); ++x) memset(row + (size_t)x * scale, panel.lit(x, y) ? 0xFF : 0x00, scale);
    for (unsigned copy = 1; copy < scale; ++copy) memcpy(row + (size_t)copy * width, row, width);
  }

  // No filters and light compression: this runs after every push, and a
  // two-colour picture compresses well anyway.
  auto write_into_buffer = [&](png_alloc_size_t *size) {
    png_image image;
    memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = width;
    image.height = height;
    image.format = PNG_FORMAT_GRAY;
    image.flags = PNG_IMAGE_FLAG_FAST;
    bool written = png->png_image_write_to_memory(&image, png_.data(), size, 0, pixels_.data(), (png_int_32)width, nullptr);
    png->png_image_free(&image);
    return written;
  };
  // Into the buffer the last picture needed; a larger one is measured by
  // the failed call, and the picture encoded again.
  if (png_.empty()) png_.resize(4096);
  png_alloc_size_t size = png_.size();
  bool encoded = write_into_buffer(&size);
  if (!encoded && size > png_.size()) {
    png_.resize(size);
    encoded = write_into_buffer(&size);
  }
  if (encoded) size_ = size;
  return encoded;
}

bool encode_png(const PanelModel &panel, unsigned scale, std::vector<uint8_t> *png) {
  PngEncoder encoder;
  if (!encoder.encode(panel, scale)) return false;
  png->assign(encoder.data(), encoder.data() + encoder.size());
  return true;
}

bool write_png(OutputFile &file, const PanelModel &panel, unsigned scale) {
  PngEncoder encoder;
  return encoder.encode(panel, scale) && file.replace(encoder.data(), encoder.size());
}

void PngWriter::write() {
  if (encoder_.encode(*changed_, scale_)) file_->replace(encoder_.data(), encoder_.size());
  changed_ = nullptr;
  written_ms_ = real_ms();
}

void PngWriter::call_returned(uint64_t) {
  if (changed_ && real_ms() - written_ms_ >= pause_ms) write();
}

void PngWriter::before_wait(uint64_t, uint64_t ns) {
  if (changed_ && !clock::is_virtual() && ns >= (uint64_t)pause_ms * 1000000) write();
}

void PngWriter::finish(uint64_t) {
  if (changed_) write();
}

}  // namespace vexo::sim
