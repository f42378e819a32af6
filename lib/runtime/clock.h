// Board time: nanoseconds since the run's clock started, on the real
// monotonic clock or on a virtual one that moves only by what the board
// does: a wait, a bus transfer, a sensor conversion, and the small fixed
// cost of the sketch's own calls below, so that a sketch that never waits
// moves on too. Each run has one (runtime/run.h).
#ifndef VEXO_RUNTIME_CLOCK_H
#define VEXO_RUNTIME_CLOCK_H

#include <stdint.h>

#include <atomic>
#include <condition_variable>
#include <mutex>

namespace vexo {

class Run;

namespace clock {

constexpr uint64_t no_limit = UINT64_MAX;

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

// sleep_exactly_ns spins the last spin_ns on the real clock.
constexpr uint64_t spin_ns = 100000;

}  // namespace clock

class Clock {
public:
  // The clock of run, whose board and observer its waits look at.
  explicit Clock(Run &run) : run_(run) {}
  Clock(const Clock &) = delete;
  Clock &operator=(const Clock &) = delete;

  // Starts board time at zero. The run ends (exit status 0) when board time
  // reaches limit_ns.
  void start(bool virtual_clock, uint64_t limit_ns = clock::no_limit);

  bool is_virtual() const { return virtual_mode_; }
  uint64_t now_ns();
  uint64_t now_us() { return now_ns() / 1000; }

  // A call the sketch made, before it acts. On the virtual clock it takes
  // what it costs (clock::reading_ns and the like); on the real clock it
  // ends the run, as the call returns, once the run limit has passed.
  void call_made();
  void reading_made();

  // Waits ns of board time: one sleep on the real clock, a step on the virtual.
  void sleep_ns(uint64_t ns);
  // As sleep_ns, but on the real clock it returns on time rather than when
  // the kernel wakes it, some tens of microseconds late: it sleeps to short of
  // the end and spins the last clock::spin_ns on the clock (delayMicroseconds).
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
  // board time stands still meanwhile (on the real clock, board time
  // leaves out the time held).
  void hold(bool held);
  bool held() const { return hold_asked_.load(std::memory_order_relaxed); }
  // The sketch waits in a call for the board to be let go.
  bool sketch_held() const { return sketch_waits_.load(); }

private:
  void real_sleep(uint64_t ns);
  void advance(uint64_t ns);
  void wait_while_held();
  void wait_until(uint64_t end);
  void wait(uint64_t ns, bool exact);

  Run &run_;
  bool virtual_mode_ = false;
  uint64_t virtual_now_ = 0;
  uint64_t limit_ = clock::no_limit;
  uint64_t real_origin_ = 0;
  unsigned calls_since_move_ = 0;  // calls made since board time last moved by more than a call

  // The hold: while asked, board time stands at held_at_. Once the board has
  // ever been held, the real clock's reading takes the mutex, for the time
  // spent held that it leaves out, which a resume adds to; a run that is
  // never held reads it as before. The origin is set once, at the start, so
  // that a reading taken before the first hold races with no write.
  std::atomic<bool> ever_held_{false}, hold_asked_{false}, sketch_waits_{false};
  std::mutex hold_mutex_;
  std::condition_variable let_go_;
  bool holding_ = false;     // under hold_mutex_
  uint64_t held_at_ = 0;     // board time the hold began at, under hold_mutex_
  uint64_t held_since_ = 0;  // monotonic time it began at, under hold_mutex_
  uint64_t held_ns_ = 0;     // real time spent held before it, under hold_mutex_
};

// The clock of the run in use, for the sketch's calls and for what has no
// run at hand (a device model's timing, the views).
namespace clock {
void start(bool virtual_clock, uint64_t limit_ns = no_limit);
bool is_virtual();
uint64_t now_ns();
inline uint64_t now_us() { return now_ns() / 1000; }
void call_made();
void sleep_ns(uint64_t ns);
void charge_ns(uint64_t ns);
void hold(bool held);
bool held();
bool sketch_held();
}  // namespace clock

}  // namespace vexo

#endif
