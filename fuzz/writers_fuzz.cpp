// The picture, animation and pin trace writers fed any run: any scales, any
// pictures at any board times, any pin changes. The GIF decodes (giflib),
// every frame shown 2 cs at least and the whole as long as the run; each
// PNG decodes (libpng) at its scale; the pin trace's header keeps its size
// and ends where the changes begin.
//
// Input: the PNG scale and the GIF scale (1 byte each), then steps of 3
// bytes: board time to move on (a byte, times a power of ten the next
// byte's top bits pick), what to change (a rectangle of the panel, lit or
// dark, from the next byte and the rest of the second), or a pin.
#include <gif_lib.h>
#include <png.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "runtime/output_file.h"
#include "sim/gif_writer.h"
#include "sim/png_writer.h"
#include "sim/vcd.h"

using namespace vexo;

namespace {

std::string folder;

class Canvas final : public sim::PanelModel {
public:
  int width() const override { return 128; }
  int height() const override { return 64; }
  bool lit(int x, int y) const override { return bits[y][x]; }
  bool bits[64][128] = {};
};

void remove_folder() { std::filesystem::remove_all(folder); }

std::string read_all(const std::string &path) {
  std::string text;
  FILE *f = fopen(path.c_str(), "rb");
  if (!f) abort();
  char chunk[65536];
  size_t n;
  while ((n = fread(chunk, 1, sizeof chunk, f)) > 0) text.append(chunk, n);
  fclose(f);
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  char name[] = "/tmp/vexo-writers-fuzz-XXXXXX";
  if (!mkdtemp(name)) abort();
  folder = name;
  atexit(remove_folder);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 2 || size > 2 + 3 * 64) return 0;
  unsigned png_scale = 1 + data[0] % 16, gif_scale = 1 + data[1] % 4;
  Canvas panel;
  sim::PngEncoder encoder;
  auto gif_file = std::make_unique<OutputFile>("VEXO_GIF", folder + "/a.gif");
  if (!gif_file->open()) abort();
  sim::GifWriter gif;
  if (!gif.open(std::move(gif_file), panel, gif_scale, 0)) abort();
  sim::VcdWriter vcd;
  std::string error;
  if (!vcd.open((folder + "/p.vcd").c_str(), &error)) abort();
  bool levels[sim::VcdWriter::max_pins] = {}, outputs[sim::VcdWriter::max_pins] = {};

  uint64_t t = 0;
  static const uint64_t units[] = {1000, 1000000, 10000000, 1000000000};
  for (size_t at = 2; at + 3 <= size; at += 3) {
    const uint8_t *step = data + at;
    t += step[0] * units[step[1] >> 6];
    if (step[1] & 0x20) {  // a pin
      int gpio = step[2] % sim::VcdWriter::max_pins;
      outputs[gpio] = step[1] & 1;
      levels[gpio] = step[1] & 2;
      sim::Pins pins = {sim::VcdWriter::max_pins, outputs, levels};
      vcd.pin_changed(t, gpio, pins);
      continue;
    }
    int x = step[2] % 128, y = (step[2] >> 1) % 64, w = 1 + (step[1] & 0x1F) * 4;
    for (int yy = y; yy < std::min(64, y + w / 4 + 1); ++yy)
      for (int xx = x; xx < std::min(128, x + w); ++xx) panel.bits[yy][xx] = step[1] & 0x10;
    gif.update(t);
    // Large scales once, at the end: a 2048 x 1024 picture a step is slow.
    if (png_scale <= 2 && !encoder.encode(panel, png_scale)) abort();
  }
  uint64_t end = t + 1000000;
  if (!gif.close(end)) abort();
  vcd.finish(end);

  // The PNG, as libpng reads it.
  if (encoder.encode(panel, png_scale)) {
    png_image image;
    memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, encoder.data(), encoder.size()) || image.width != 128 * png_scale ||
        image.height != 64 * png_scale)
      abort();
    png_image_free(&image);
  } else {
    abort();
  }

  // The GIF, as giflib reads it.
  int status = 0;
  GifFileType *read = DGifOpenFileName((folder + "/a.gif").c_str(), &status);
  if (!read || DGifSlurp(read) != GIF_OK || read->ImageCount < 1) abort();
  uint64_t total = 0;
  for (int i = 0; i < read->ImageCount; ++i) {
    GraphicsControlBlock control;
    if (DGifSavedExtensionToGCB(read, i, &control) != GIF_OK || control.DelayTime < 2) abort();
    total += (uint64_t)control.DelayTime;
  }
  uint64_t run_cs = sim::delay_cs(0, end);
  if (total < run_cs || total > run_cs + 2) abort();
  DGifCloseFile(read, &status);

  // The pin trace: its header, then the changes.
  std::string trace = read_all(folder + "/p.vcd");
  if (trace.size() < sim::VcdWriter::head_size || trace.rfind("$version ", 0) != 0) abort();
  size_t definitions = trace.find("$enddefinitions $end\n#0\n");
  if (definitions == std::string::npos || definitions > sim::VcdWriter::head_size) abort();
  return 0;
}
