#include "sim/gif_writer.h"

#include <errno.h>
#include <string.h>

#include <algorithm>

#include "sim/picture_libraries.h"

namespace vexo::sim {
namespace {

constexpr uint64_t ns_per_cs = 10000000;
constexpr int max_delay_cs = 0xFFFF;  // the field is 16 bits
constexpr uint64_t min_delay_cs = 2;    // the shortest delay browsers keep
constexpr int dark = 0, lit = 1;      // indexes of the colour table

// giflib's calls, once open() has found it loaded.
const Giflib &gif() { return *giflib(); }

// Into the output file's buffer; a failed write is the file's to say.
int write_to_file(GifFileType *gif, const GifByteType *bytes, int length) {
  ((OutputFile *)gif->UserData)->write(bytes, (size_t)length);
  return length;
}

}  // namespace

uint64_t delay_cs(uint64_t written_cs, uint64_t end_ns) {
  uint64_t end_cs = (end_ns + ns_per_cs / 2) / ns_per_cs;
  return end_cs > written_cs ? end_cs - written_cs : 0;
}

GifWriter::~GifWriter() {
  if (gif_) gif().EGifCloseFile(gif_, nullptr);
}

bool GifWriter::check(int giflib_result) {
  if (giflib_result == GIF_ERROR && !failed_) {
    failed_ = true;
    file_->fail(EIO);  // what giflib could not encode is missing from the file
  }
  return !failed_;
}

bool GifWriter::open(std::unique_ptr<OutputFile> file, const PanelModel &panel, unsigned scale, uint64_t t_ns) {
  if (!file || !file->is_open() || scale == 0 || !giflib()) return false;
  file_ = std::move(file);
  panel_ = &panel;
  scale_ = scale;
  int error = 0;
  gif_ = gif().EGifOpen(file_.get(), write_to_file, &error);
  if (!gif_) return false;

  GifColorType colours[2] = {{0, 0, 0}, {0xFF, 0xFF, 0xFF}};
  ColorMapObject *map = gif().GifMakeMapObject(2, colours);
  gif().EGifSetGifVersion(gif_, true);  // GIF89a, for the delays
  int width = panel.width() * (int)scale, height = panel.height() * (int)scale;
  bool started = map && check(gif().EGifPutScreenDesc(gif_, width, height, 1, dark, map));
  gif().GifFreeMapObject(map);
  // The NETSCAPE2.0 extension with a loop count of 0: play for ever.
  static const GifByteType application[] = {'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0'};
  static const GifByteType loop_forever[] = {1, 0, 0};
  started = started && check(gif().EGifPutExtensionLeader(gif_, APPLICATION_EXT_FUNC_CODE)) &&
            check(gif().EGifPutExtensionBlock(gif_, sizeof application, application)) &&
            check(gif().EGifPutExtensionBlock(gif_, sizeof loop_forever, loop_forever)) &&
            check(gif().EGifPutExtensionTrailer(gif_));
  if (!started) return false;
  written_cs_ = delay_cs(0, t_ns);  // the animation starts where board time stands
  stride_ = (panel.width() + 7) / 8;
  shown_.clear();  // no picture yet: the first frame is the whole canvas
  capture_into(&held_);
  holding_ = true;
  return true;
}

void GifWriter::capture_into(Picture *picture) const {
  picture->resize((size_t)stride_ * panel_->height());
  for (int y = 0; y < panel_->height(); ++y) panel_->packed_row(y, &(*picture)[(size_t)y * stride_]);
}

void GifWriter::update(uint64_t t_ns) {
  if (!gif_) return;
  capture_into(&next_);
  if (next_ == held_) return;  // the frame on show goes on
  // Browsers show a frame of less than 2 cs for 10 cs: such a picture is
  // passed over, and the next one shown from where it would have begun.
  if (delay_cs(written_cs_, t_ns) >= min_delay_cs) write_held(t_ns);
  held_.swap(next_);
  holding_ = true;
}

// Only the rectangle that changed is written; the frames are left in place
// (disposal "do not dispose"), so each one draws over the one before.
void GifWriter::write_held(uint64_t end_ns, bool last) {
  if (!holding_) return;
  holding_ = false;
  const int w = panel_->width(), h = panel_->height();
  int left = w, right = -1, top = h, bottom = -1;
  if (shown_.empty()) left = top = 0, right = w - 1, bottom = h - 1;
  for (int y = 0; y < h && !shown_.empty(); ++y)
    for (int byte = 0; byte < stride_; ++byte) {
      unsigned differ = held_[(size_t)y * stride_ + byte] ^ shown_[(size_t)y * stride_ + byte];
      if (!differ) continue;
      // The leftmost pixel is the top bit.
      left = std::min(left, byte * 8 + __builtin_clz(differ) - 24);
      right = std::max(right, byte * 8 + 7 - __builtin_ctz(differ));
      top = std::min(top, y);
      bottom = std::max(bottom, y);
    }
  if (right < 0) left = right = top = bottom = 0;  // nothing changed: one pixel, as it was
  uint64_t delay = delay_cs(written_cs_, end_ns);
  // The last frame is shown too, if the run ended within a centisecond.
  if (last && delay < min_delay_cs) delay = min_delay_cs;
  // A frame longer than the field holds is the same frame again.
  do {
    // Never a piece too short to be shown as long as it lasts.
    uint64_t longest = delay > max_delay_cs && delay - max_delay_cs < min_delay_cs ? max_delay_cs - min_delay_cs
                                                                                    : max_delay_cs;
    int piece = (int)std::min<uint64_t>(delay, longest);
    write_frame(left, top, right - left + 1, bottom - top + 1, held_, piece);
    written_cs_ += (uint64_t)piece;
    delay -= (uint64_t)piece;
    left = right = top = bottom = 0;
  } while (delay > 0);
  shown_ = held_;
  // Into the file frame by frame, each time with the trailer after it (the
  // next frame writes over it), so that a run killed outright still leaves
  // an animation that readers take, up to its last whole frame.
  if (!last && !failed_) file_->flush_with_tail(";", 1);
}

void GifWriter::write_frame(int left, int top, int width, int height, const Picture &picture, int delay) {
  if (failed_) return;
  GraphicsControlBlock control = {DISPOSE_DO_NOT, false, delay, NO_TRANSPARENT_COLOR};
  GifByteType extension[4];
  gif().EGifGCBToExtension(&control, extension);
  const int s = (int)scale_;
  if (!check(gif().EGifPutExtension(gif_, GRAPHICS_EXT_FUNC_CODE, sizeof extension, extension)) ||
      !check(gif().EGifPutImageDesc(gif_, left * s, top * s, width * s, height * s, false, nullptr)))
    return;
  line_.resize((size_t)width * s);
  std::vector<GifPixelType> &line = line_;
  for (int y = top; y < top + height; ++y) {
    const uint8_t *row = &picture[(size_t)y * stride_];
    for (int x = 0; x < width; ++x) {
      int at = left + x;
      std::fill_n(&line[(size_t)x * s], s, (GifPixelType)(row[at >> 3] >> (7 - (at & 7)) & 1 ? lit : dark));
    }
    for (int copy = 0; copy < s; ++copy)
      if (!check(gif().EGifPutLine(gif_, line.data(), (int)line.size()))) return;
  }
}

void GifWriter::call_returned(uint64_t at_ns) {
  if (!changed_) return;
  changed_ = false;
  update(at_ns);
}

void GifWriter::finish(uint64_t at_ns) { close(at_ns); }

bool GifWriter::close(uint64_t end_ns) {
  if (!gif_) return false;
  write_held(end_ns, true);
  int error = 0;
  if (gif().EGifCloseFile(gif_, &error) == GIF_ERROR) check(GIF_ERROR);  // frees gif_ either way
  gif_ = nullptr;
  return file_->flush() && !failed_;
}

}  // namespace vexo::sim
