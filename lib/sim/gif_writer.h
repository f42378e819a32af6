// The panel's run as an animated GIF (VEXO_GIF), encoded by giflib: one frame
// each time the picture changes, each shown for the board time until the
// next, so that the animation lasts as long as the run. A picture shown for
// less than 2 cs (which browsers would stretch to 10 cs) is passed over and
// its time given to the next; the last frame lasts 2 cs at least. Each
// frame reaches the file as soon as its end is known, followed by the
// trailer that the next one writes over.
#ifndef VEXO_SIM_GIF_WRITER_H
#define VEXO_SIM_GIF_WRITER_H

#include <stdint.h>

#include <memory>
#include <vector>

#include "runtime/output_file.h"
#include "sim/observer.h"
#include "sim/panel_model.h"

struct GifFileType;

namespace vexo::sim {

class GifWriter final : public Observer {
public:
  GifWriter() = default;
  ~GifWriter() override;
  GifWriter(const GifWriter &) = delete;
  GifWriter &operator=(const GifWriter &) = delete;

  // Starts the animation in file, opened as a stream, with the panel's
  // picture at board time t_ns, each panel pixel a scale x scale square,
  // lit white and dark black. False when it cannot be started.
  bool open(std::unique_ptr<OutputFile> file, const PanelModel &panel, unsigned scale, uint64_t t_ns);
  bool is_open() const { return gif_ != nullptr; }

  // The panel may have changed at board time t_ns: a new frame if it has.
  void update(uint64_t t_ns);

  // Ends the last frame at end_ns and writes out the file. False when any
  // part of the animation could not be written (the file has said so).
  bool close(uint64_t end_ns);

  // As an observer of the simulated board: a frame once the call that
  // changed the panel has returned, so never one half sent; the last frame
  // ends with the run.
  void panel_changed(uint64_t, const PanelModel &) override { changed_ = true; }
  void call_returned(uint64_t at_ns) override;
  void finish(uint64_t at_ns) override;


private:
  using Picture = std::vector<uint8_t>;  // packed rows, as PanelModel::packed_row gives them

  void capture_into(Picture *picture) const;
  // Writes the held frame, shown until end_ns (the last: 2 cs at least).
  void write_held(uint64_t end_ns, bool last = false);
  void write_frame(int left, int top, int width, int height, const Picture &picture, int delay_cs);
  bool check(int giflib_result);

  GifFileType *gif_ = nullptr;
  std::unique_ptr<OutputFile> file_;
  const PanelModel *panel_ = nullptr;
  unsigned scale_ = 1;
  int stride_ = 0;  // bytes of a packed row
  Picture shown_;       // what the frames written so far leave on the canvas
  Picture held_;        // the newest picture, written once its end is known
  Picture next_;        // the panel now, kept to spare an allocation a call
  std::vector<uint8_t> line_;  // a line of pixels for giflib, kept likewise
  bool holding_ = false;
  uint64_t written_cs_ = 0;  // board time the written frames reach, in centiseconds
  bool failed_ = false;  // giflib refused something
  bool changed_ = false;
};

// A frame's delay in centiseconds, the unit of GIF delays: the board time
// from the end of the frames before it (written_cs) to end_ns, rounded to
// the nearest centisecond, so that the rounding never adds up.
uint64_t delay_cs(uint64_t written_cs, uint64_t end_ns);

}  // namespace vexo::sim

#endif
