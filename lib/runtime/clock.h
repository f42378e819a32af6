// Board time: nanoseconds since the runner started, on the real monotonic
// clock or on a virtual one that moves only by what the board does: a wait,
// a bus transfer, a sensor conversion, and the small fixed cost of the
// sketch's own calls below, so that a sketch that never waits moves on too.
#ifndef VEXO_RUNTIME_CLOCK_H
#define VEXO_RUNTIME_CLOCK_H

#include <stdint.h>

namespace vexo::clock {

constexpr uint64_t no_limit = UINT64_MAX;

// Starts board time at zero. The run ends (exit status 0) when board time
// reaches limit_ns.
void start(bool virtual_clock, uint64_t limit_ns = no_limit);

bool is_virtual();
uint64_t now_ns();
inline uint64_t now_us() { return now_ns() / 1000; }

// What the sketch's calls into the library take on the virtual clock, as
// they take about that on the kit. A call that reads time or an input
// (millis, micros, digitalRead, Serial's reads) takes reading_ns and reads
// at its end. Any other call is free, unless free_calls calls have been
// made since board time last moved by something else (a wait, a transfer,
// a reading): then it takes busy_call_ns, so that a sketch that only
// writes moves on too.
constexpr uint64_t reading_ns = 1000;
constexpr uint64_t busy_call_ns = 1000;
constexpr unsigned free_calls = 100;

// A call the sketch made, before it acts. On the virtual clock it takes
// what it costs (above); on the real clock it ends the run, as the call
// returns, once the run limit has passed.
void call_made();
void reading_made();

// Waits ns of board time: one sleep on the real clock, a step on the virtual.
void sleep_ns(uint64_t ns);
// As sleep_ns, but on the real clock it returns on time rather than when
// the kernel wakes it, some tens of microseconds late: it sleeps to short of
// the end and spins the last spin_ns on the clock (delayMicroseconds).
constexpr uint64_t spin_ns = 100000;
void sleep_exactly_ns(uint64_t ns);

// Time a device model says an operation takes (a bus transfer, say). It
// moves the virtual clock; on the real clock the operation took what it took.
void charge_ns(uint64_t ns);

// An operation of a simulated device that began at board time start_ns and
// takes ns on the kit, though the model answered at once: on the virtual
// clock it moves board time as charge_ns does; on the real clock it waits
// out what is left of ns, so that the simulation keeps the kit's pace.
void take_ns(uint64_t start_ns, uint64_t ns);
// Holds the board still, from any thread (the web view's pause): the
// sketch stops at its next call into the library until it is let go, and
// board time stands still meanwhile (on the real clock, the time held is
// added to its origin).
void hold(bool held);
bool held();
// The sketch waits in a call for the board to be let go.
bool sketch_held();

}  // namespace vexo::clock

#endif
