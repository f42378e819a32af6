#include "runtime/clock.h"

#include <errno.h>
#include <sys/prctl.h>
#include <time.h>

#include <algorithm>

#include "runtime/interrupts.h"
#include "runtime/lifecycle.h"
#include "runtime/run.h"

namespace vexo {
namespace {

uint64_t monotonic_ns() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return (uint64_t)ts.tv_sec * 1000000000u + (uint64_t)ts.tv_nsec;
}

}  // namespace

// One relative sleep, resumed for what is left when a signal interrupts it.
// Whoever watches hears of the wait again: the signal may have been one
// that asks to be seen to at once (a terminal resized).
void Clock::real_sleep(uint64_t ns) {
  timespec request = {(time_t)(ns / 1000000000u), (long)(ns % 1000000000u)};
  timespec left;
  while (clock_nanosleep(CLOCK_MONOTONIC, 0, &request, &left) == EINTR) {
    lifecycle::handle_pending_signal();
    request = left;
    if (RunObserver *o = run_.observer()) o->before_wait((uint64_t)left.tv_sec * 1000000000u + (uint64_t)left.tv_nsec);
  }
}

// Moves the virtual clock on by ns. Past the limit the run ends as the call
// that took the time returns.
void Clock::advance(uint64_t ns) {
  virtual_now_ += ns;
  if (virtual_now_ >= limit_) {
    virtual_now_ = limit_;
    lifecycle::end_run_after_call();
  }
}

void Clock::start(bool virtual_clock, uint64_t limit_ns) {
  virtual_mode_ = virtual_clock;
  virtual_now_ = 0;
  calls_since_move_ = 0;
  limit_ = limit_ns;
  real_origin_ = monotonic_ns();
  // The default slack of 50 us would be added to every delay.
  prctl(PR_SET_TIMERSLACK, 1UL, 0, 0, 0);
  // A sketch that spends the whole run in code of its own (for (;;) {})
  // makes no call at which the real clock's limit could be seen: the
  // library's thread ends the run then, or, when the sketch is in a call
  // just then, the call as it returns.
  if (!virtual_mode_ && limit_ != clock::no_limit) lifecycle::end_run_at(real_origin_ + limit_);
}

// The sketch's next call waits while the board is held, seeing to the
// signals that end the run meanwhile.
void Clock::wait_while_held() {
  std::unique_lock<std::mutex> lock(hold_mutex_);
  sketch_waits_ = true;
  while (holding_) {
    let_go_.wait_for(lock, std::chrono::milliseconds(20));
    lock.unlock();
    lifecycle::handle_pending_signal();
    lock.lock();
  }
  sketch_waits_ = false;
}

void Clock::call_made() {
  if (hold_asked_.load(std::memory_order_relaxed)) wait_while_held();
  if (!virtual_mode_) {
    if (limit_ != clock::no_limit && now_ns() >= limit_) lifecycle::end_run_after_call();
    return;
  }
  if (calls_since_move_ < clock::free_calls) {
    ++calls_since_move_;
    return;
  }
  advance(clock::busy_call_ns);
}

void Clock::reading_made() {
  if (!virtual_mode_) return call_made();
  calls_since_move_ = 0;
  advance(clock::reading_ns);
}

uint64_t Clock::now_ns() {
  if (virtual_mode_) return virtual_now_;
  if (ever_held_.load(std::memory_order_acquire)) {
    std::lock_guard<std::mutex> lock(hold_mutex_);
    return holding_ ? held_at_ : monotonic_ns() - real_origin_ - held_ns_;
  }
  if (real_origin_ == 0) real_origin_ = monotonic_ns();  // before the clock started
  return monotonic_ns() - real_origin_;
}

void Clock::hold(bool held) {
  uint64_t now = now_ns();
  {
    std::lock_guard<std::mutex> lock(hold_mutex_);
    if (held == holding_) return;
    if (held) {
      held_at_ = now;
      held_since_ = monotonic_ns();
    } else if (!virtual_mode_) {
      held_ns_ += monotonic_ns() - held_since_;
    }
    holding_ = held;
    ever_held_.store(true, std::memory_order_release);
    hold_asked_.store(held, std::memory_order_relaxed);
  }
  let_go_.notify_all();
}

// Waits until board time end. The board's scripted input changes and the
// edges it watches cut the wait into pieces, and the handlers of the edges
// that came run between them, at the board time they came at on the
// virtual clock.
void Clock::wait_until(uint64_t end) {
  for (;;) {
    // A handler that waited may have let more edges come.
    while (interrupts::service()) {
    }
    lifecycle::handle_pending_signal();
    uint64_t now = now_ns();
    if (now >= end) return;
    Board *b = run_.board();
    uint64_t until = end;
    if (b) {
      uint64_t next = b->next_input_ns();
      if (next > now && next < until) until = next;
    }
    if (virtual_mode_) virtual_now_ = until;
    else if (!(b && b->wait_for_edge(until - now))) real_sleep(until - now);
  }
}

// The wait of sleep_ns and sleep_exactly_ns; exact waits count from before
// the observers draw, whose time is then part of the wait.
void Clock::wait(uint64_t ns, bool exact) {
  lifecycle::handle_pending_signal();
  uint64_t start = now_ns();
  if (RunObserver *o = run_.observer()) o->before_wait(ns);
  uint64_t now = exact ? start : now_ns();
  bool ends_run = limit_ != clock::no_limit && now + ns >= limit_;
  if (ends_run) ns = limit_ > now ? limit_ - now : 0;
  if (virtual_mode_) calls_since_move_ = 0;
  if (exact && !virtual_mode_) {
    // To the microsecond: the handlers of edges that come meanwhile wait
    // for the next call.
    uint64_t end = now + ns, left = end - std::min(end, now_ns());
    if (left > clock::spin_ns) real_sleep(left - clock::spin_ns);
    while (now_ns() < end) {
    }
  } else {
    wait_until(now + ns);
  }
  if (ends_run) lifecycle::end_run();
}

void Clock::sleep_ns(uint64_t ns) { wait(ns, false); }
void Clock::sleep_exactly_ns(uint64_t ns) { wait(ns, true); }

void Clock::take_ns(uint64_t start_ns, uint64_t ns) {
  if (virtual_mode_) {
    charge_ns(ns);
    return;
  }
  uint64_t end = start_ns + ns, now = now_ns();
  bool ends_run = limit_ != clock::no_limit && end >= limit_;
  if (ends_run) end = limit_;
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

void Clock::charge_ns(uint64_t ns) {
  if (!virtual_mode_) return;
  if (ns) calls_since_move_ = 0;
  advance(ns);
}

namespace clock {

void start(bool virtual_clock, uint64_t limit_ns) { current_run().clock().start(virtual_clock, limit_ns); }
bool is_virtual() { return current_run().clock().is_virtual(); }
uint64_t now_ns() { return current_run().clock().now_ns(); }
void call_made() { current_run().clock().call_made(); }
void sleep_ns(uint64_t ns) { current_run().clock().sleep_ns(ns); }
void charge_ns(uint64_t ns) { current_run().clock().charge_ns(ns); }
void hold(bool held) { current_run().clock().hold(held); }
bool held() { return current_run().clock().held(); }
bool sketch_held() { return current_run().clock().sketch_held(); }

}  // namespace clock
}  // namespace vexo
