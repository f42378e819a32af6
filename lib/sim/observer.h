// Watching the simulated board: the terminal view, the pin trace and the
// picture of the panel are observers, and so is anything else that shows
// the board (an animation of the panel, a view in a browser).
//
// How to watch: derive from Observer, override the events you care about,
// and hand it to SimBoard::watch(), which owns it from then on. The pins,
// the panel emulator and the sensor emulator report their own changes, each
// with the board time it happened at; the board adds the moments of the run
// (a call of the sketch returned, a wait, a message on stderr, the end).
// Every call comes in board-time order, one at a time, holding the library:
// on the runner's thread, but for refresh(), which may also come from the
// board's refresh thread while the sketch runs code of its own.
//
// Each observer sets its own pace: an event says what changed and when,
// and the observer decides whether to draw or write at once, when the
// sketch's call returns, at the next wait, or at the end. One that shows
// the panel draws it once the call has returned, so that it never shows a
// frame half sent.
#ifndef VEXO_SIM_OBSERVER_H
#define VEXO_SIM_OBSERVER_H

#include <stdint.h>

#include "pins/pwm_wave.h"

namespace vexo::sim {

class PanelModel;

// The board's GPIOs as they stand.
struct Pins {
  enum Pull : uint8_t { no_pull, pull_up, pull_down };
  int count;
  const bool *output;  // per GPIO: an output (else an input, or never set up)
  const bool *level;   // per GPIO: driven high; for an input, the level it reads
  const uint8_t *pull = nullptr;  // per GPIO: an input's Pull
  const pins::PwmWave *pwm = nullptr;   // per GPIO: an output's PWM; off when it holds its level
};

// One measurement the sensor has started, with what it will answer.
struct Conversion {
  enum class Quantity { humidity, temperature };
  Quantity quantity;
  double value;      // percent relative humidity, or degrees Celsius
  uint16_t signal;   // the part's raw answer, status bits included
  uint64_t ready_ns; // board time its result is ready at
};

class Observer {
public:
  virtual ~Observer() = default;

  // A GPIO became an output (driven low) or an input, an output changed
  // level or PWM, or an input changed level (a user drove it). A PWM's
  // edges are not events: it runs from at_ns as pins::PwmWave says.
  virtual void pin_changed(uint64_t at_ns, int gpio, const Pins &pins) {
    (void)at_ns, (void)gpio, (void)pins;
  }
  // A transfer to the panel changed its RAM or its display settings: what
  // it shows may have changed.
  virtual void panel_changed(uint64_t at_ns, const PanelModel &panel) { (void)at_ns, (void)panel; }
  virtual void sensor_converting(uint64_t at_ns, const Conversion &conversion) {
    (void)at_ns, (void)conversion;
  }
  // A measurement was asked for and the sensor did not answer at all.
  virtual void sensor_silent(uint64_t at_ns, Conversion::Quantity quantity) { (void)at_ns, (void)quantity; }

  // A call the sketch made has returned to it: what the call changed is
  // whole (a frame the driver sent, say).
  virtual void call_returned(uint64_t at_ns) { (void)at_ns; }
  // A view that shows the board live says so, and then hears refresh()
  // about 30 times a second of real time, whether or not the sketch calls
  // into the library or waits: it shows the board as it stands. Only when
  // some observer wants it does the board run its refresh thread.
  virtual bool wants_refresh() const { return false; }
  virtual void refresh(uint64_t at_ns) { (void)at_ns; }
  // Board time is about to pass by ns: the sketch waits.
  virtual void before_wait(uint64_t at_ns, uint64_t ns) { (void)at_ns, (void)ns; }
  // A library message is about to be written on stderr.
  virtual void before_message() {}
  // The run ends: write out what is left. Called once.
  virtual void finish(uint64_t at_ns) { (void)at_ns; }
};

}  // namespace vexo::sim

#endif
