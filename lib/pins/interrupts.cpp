// attachInterrupt and detachInterrupt. The board watches the pin's edges
// (the kernel's edge detection, or the simulated board's inputs); each edge
// is queued, and its handler runs on the sketch's thread when the runtime
// serves the queue: at the sketch's next call into the library, or during
// a wait. An edge that comes while a handler runs waits in the queue for
// its own turn, so none is lost, up to max_waiting edges.
#include "vexoduino.h"

#include <vector>

#include "pins/pins.h"
#include "runtime/interrupts.h"
#include "runtime/log.h"
#include "runtime/sketch_call.h"
#include "runtime/run.h"

using namespace vexo;

namespace vexo::pins {
namespace {

constexpr size_t max_waiting = 1024;

using Handler = void (*)();
Handler handlers[gpio_count];
Board::Edges watched[gpio_count];

// A ring of the edges waiting for their handlers, oldest first, made as
// the first edge comes: a run without interrupts never touches its 16 KB.
std::vector<Board::Edge> waiting;
size_t first_waiting = 0, waiting_count = 0;
std::vector<Board::Edge> taken;

void queue(const Board::Edge &edge) {
  static LogOnce too_many;
  if (waiting_count == max_waiting) {
    too_many(edge.gpio,
             "GPIO %d: more than %zu edges waited for their handlers at once; the later ones were dropped",
             edge.gpio, max_waiting);
    return;
  }
  if (waiting.empty()) waiting.resize(max_waiting);
  waiting[(first_waiting + waiting_count++) % max_waiting] = edge;
}

// The edges waiting when it is called, each with its handler (one detached
// meanwhile runs nothing); those that come meanwhile wait for the next time.
bool serve() {
  Run &run = current_run();
  Board *b = run.board();
  if (!b) return false;
  taken.clear();
  b->take_edges(&taken);
  for (const Board::Edge &edge : taken)
    if (handlers[edge.gpio]) queue(edge);
  bool ran = false;
  for (size_t n = waiting_count; n > 0; --n) {
    Board::Edge edge = waiting[first_waiting];
    first_waiting = (first_waiting + 1) % max_waiting;
    --waiting_count;
    if (Handler handler = handlers[edge.gpio]) {
      run.trace().interrupt(edge.gpio, edge.rising, edge.at_ns / 1000);
      handler();
      ran = true;
    }
  }
  return ran;
}

void watch(int pin, Board::Edges edges) {
  watched[pin] = edges;
  if (Board *b = current_run().board()) b->pin_edges(pin, edges);
}

// The pin an interrupt number names, or -1 having said why not.
int interrupt_pin(LogOnce &not_an_interrupt, const char *call, int interrupt) {
  if (valid(interrupt)) return interrupt;
  not_an_interrupt(interrupt,
                   "%s(%d): not an interrupt number; digitalPinToInterrupt(pin) gives one for GPIO 0 to %d; ignored",
                   call, interrupt, gpio_count - 1);
  return -1;
}

}  // namespace

void mode_changed(int pin) {
  if (!handlers[pin]) return;
  if (is_input(pin)) watch(pin, watched[pin]);  // the board forgot with the new mode
  else {
    handlers[pin] = nullptr;
    watch(pin, Board::no_edges);
  }
}

void detach_all() {
  for (int pin = 0; pin < gpio_count; ++pin) {
    handlers[pin] = nullptr;
    watched[pin] = Board::no_edges;
  }
  first_waiting = waiting_count = 0;
}

}  // namespace vexo::pins

using namespace vexo::pins;

void attachInterrupt(int interrupt, void (*handler)(), int mode) {
  SketchCall call("attachInterrupt", {interrupt, mode});
  static LogOnce not_an_interrupt, no_such_mode, not_an_input, no_handler;
  int pin = interrupt_pin(not_an_interrupt, "attachInterrupt", interrupt);
  if (pin < 0) return;
  Board::Edges edges = mode == RISING ? Board::rising : mode == FALLING ? Board::falling : Board::both;
  if (mode != RISING && mode != FALLING && mode != CHANGE) {
    no_such_mode(pin, "attachInterrupt(%d, ..., %d): mode %d is none of CHANGE (1), FALLING (2) and RISING (3); ignored",
                 interrupt, mode, mode);
    return;
  }
  if (!handler) {
    no_handler(pin, "attachInterrupt(%d, ...): the handler is a null pointer; ignored", interrupt);
    return;
  }
  if (!is_input(pin)) {
    not_an_input(pin,
                 "attachInterrupt(%d, ...): GPIO %d is not an input (call pinMode(%d, INPUT) or INPUT_PULLUP "
                 "first); ignored",
                 interrupt, pin, pin);
    return;
  }
  handlers[pin] = handler;
  watch(pin, edges);
  interrupts::set_service(serve);
}

void detachInterrupt(int interrupt) {
  SketchCall call("detachInterrupt", {interrupt});
  static LogOnce not_an_interrupt;
  int pin = interrupt_pin(not_an_interrupt, "detachInterrupt", interrupt);
  if (pin < 0 || !handlers[pin]) return;
  handlers[pin] = nullptr;
  watch(pin, Board::no_edges);
}
