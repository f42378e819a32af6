#include "runtime/clock.h"

#include <errno.h>
#include <sys/prctl.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>

#include "runtime/interrupts.h"
#include "runtime/lifecycle.h"
#include "runtime/run.h"

namespace vexo::clock {
namespace {

bool virtual_mode = false;
uint64_t virtual_now = 0;
uint64_t limit = no_limit;
uint64_t real_origin = 0;
unsigned calls_since_move = 0;  // calls made since board time last moved by more than a call

// The hold: while asked, board time stands at held_at. Once the board has
// ever been held, the real clock's reading takes the mutex, as the origin
// it counts from may move; a run that is never held reads it as before.
std::atomic<bool> ever_held{false}, hold_asked{false}, sketch_waits{false};
std::mutex hold_mutex;
// Made on first use, so that a run that is never held makes none as it
// starts.
std::condition_variable &let_go() {
  static std::condition_variable released;
  return released;
}
bool holding = false;     // under hold_mutex
uint64_t held_at = 0;     // board time the hold began at, under hold_mutex
uint64_t held_since = 0;  // monotonic time it began at, under hold_mutex

uint64_t monotonic_ns() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return (uint64_t)ts.tv_sec * 1000000000u + (uint64_t)ts.tv_nsec;
}

// One relative sleep, resumed for what is left when a signal interrupts it.
// Whoever watches hears of the wait again: the signal may have been one
// that asks to be seen to at once (a terminal resized).
void real_sleep(uint64_t ns) {
  timespec request = {(time_t)(ns / 1000000000u), (long)(ns % 1000000000u)};
  timespec left;
  while (clock_nanosleep(CLOCK_MONOTONIC, 0, &request, &left) == EINTR) {
    lifecycle::handle_pending_signal();
    request = left;
    if (RunObserver *o = current_run().observer()) o->before_wait((uint64_t)left.tv_sec * 1000000000u + (uint64_t)left.tv_nsec);
  }
}

// Moves the virtual clock on by ns. Past the limit the run ends as the call
// that took the time returns.
void advance(uint64_t ns) {
  virtual_now += ns;
  if (virtual_now >= limit) {
    virtual_now = limit;
    lifecycle::end_run_after_call();
  }
}

}  // namespace

void start(bool virtual_clock, uint64_t limit_ns) {
  virtual_mode = virtual_clock;
  virtual_now = 0;
  calls_since_move = 0;
  limit = limit_ns;
  real_origin = monotonic_ns();
  // The default slack of 50 us would be added to every delay.
  prctl(PR_SET_TIMERSLACK, 1UL, 0, 0, 0);
  // A sketch that spends the whole run in code of its own (for (;;) {})
  // makes no call at which the real clock's limit could be seen: the
  // library's thread ends the run then, or, when the sketch is in a call
  // just then, the call as it returns.
  if (!virtual_mode && limit != no_limit) lifecycle::end_run_at(real_origin + limit);
}

bool is_virtual() { return virtual_mode; }

// The sketch's next call waits while the board is held, seeing to the
// signals that end the run meanwhile.
void wait_while_held() {
  std::unique_lock<std::mutex> lock(hold_mutex);
  sketch_waits = true;
  while (holding) {
    let_go().wait_for(lock, std::chrono::milliseconds(20));
    lock.unlock();
    lifecycle::handle_pending_signal();
    lock.lock();
  }
  sketch_waits = false;
}

void call_made() {
  if (hold_asked.load(std::memory_order_relaxed)) wait_while_held();
  if (!virtual_mode) {
    if (limit != no_limit && now_ns() >= limit) lifecycle::end_run_after_call();
    return;
  }
  if (calls_since_move < free_calls) {
    ++calls_since_move;
    return;
  }
  advance(busy_call_ns);
}

void reading_made() {
  if (!virtual_mode) return call_made();
  calls_since_move = 0;
  advance(reading_ns);
}

uint64_t now_ns() {
  if (virtual_mode) return virtual_now;
  if (ever_held.load(std::memory_order_acquire)) {
    std::lock_guard<std::mutex> lock(hold_mutex);
    return holding ? held_at : monotonic_ns() - real_origin;
  }
  if (real_origin == 0) real_origin = monotonic_ns();  // before the runner started
  return monotonic_ns() - real_origin;
}

void hold(bool held) {
  uint64_t now = now_ns();
  {
    std::lock_guard<std::mutex> lock(hold_mutex);
    if (held == holding) return;
    if (held) {
      held_at = now;
      held_since = monotonic_ns();
    } else if (!virtual_mode) {
      real_origin += monotonic_ns() - held_since;
    }
    holding = held;
    ever_held.store(true, std::memory_order_release);
    hold_asked.store(held, std::memory_order_relaxed);
  }
  let_go().notify_all();
}

bool held() { return hold_asked.load(std::memory_order_relaxed); }
bool sketch_held() { return sketch_waits.load(); }

namespace {

// Waits until board time end. The board's scripted input changes and the
// edges it watches cut the wait into pieces, and the handlers of the edges
// that came run between them, at the board time they came at on the
// virtual clock.
void wait_until(uint64_t end) {
  for (;;) {
    // A handler that waited may have let more edges come.
    while (interrupts::service()) {
    }
    lifecycle::handle_pending_signal();
    uint64_t now = now_ns();
    if (now >= end) return;
    Board *b = current_run().board();
    uint64_t until = end;
    if (b) {
      uint64_t next = b->next_input_ns();
      if (next > now && next < until) until = next;
    }
    if (virtual_mode) virtual_now = until;
    else if (!(b && b->wait_for_edge(until - now))) real_sleep(until - now);
  }
}

// The wait of sleep_ns and sleep_exactly_ns; exact waits count from before
// the observers draw, whose time is then part of the wait.
void wait(uint64_t ns, bool exact) {
  lifecycle::handle_pending_signal();
  uint64_t start = now_ns();
  if (RunObserver *o = current_run().observer()) o->before_wait(ns);
  uint64_t now = exact ? start : now_ns();
  bool ends_run = limit != no_limit && now + ns >= limit;
  if (ends_run) ns = limit > now ? limit - now : 0;
  if (virtual_mode) calls_since_move = 0;
  if (exact && !virtual_mode) {
    // To the microsecond: the handlers of edges that come meanwhile wait
    // for the next call.
    uint64_t end = now + ns, left = end - std::min(end, now_ns());
    if (left > spin_ns) real_sleep(left - spin_ns);
    while (now_ns() < end) {
    }
  } else {
    wait_until(now + ns);
  }
  if (ends_run) lifecycle::end_run();
}

}  // namespace

void sleep_ns(uint64_t ns) { wait(ns, false); }
void sleep_exactly_ns(uint64_t ns) { wait(ns, true); }

void take_ns(uint64_t start_ns, uint64_t ns) {
  if (virtual_mode) {
    charge_ns(ns);
    return;
  }
  uint64_t end = start_ns + ns, now = now_ns();
  bool ends_run = limit != no_limit && end >= limit;
  if (ends_run) end = limit;
  // The transfer is done, and the call around it not yet: a signal cuts
  // the wait short and is acted on when the call returns, with what the
  // transfer changed written out.
  if (end > now) {
    timespec request = {(time_t)((end - now) / 1000000000u), (long)((end - now) % 1000000000u)};
    timespec left;
    while (clock_nanosleep(CLOCK_MONOTONIC, 0, &request, &left) == EINTR && !lifecycle::signal_pending())
      request = left;
  }
  if (ends_run) lifecycle::end_run_after_call();
}

void charge_ns(uint64_t ns) {
  if (!virtual_mode) return;
  if (ns) calls_since_move = 0;
  advance(ns);
}

}  // namespace vexo::clock
