#include "sim/view_refresh.h"

#include <time.h>

#include "runtime/clock.h"
#include "runtime/lifecycle.h"

namespace vexo::sim {
namespace {

uint64_t wall_ns() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return (uint64_t)ts.tv_sec * 1000000000u + (uint64_t)ts.tv_nsec;
}

}  // namespace

ViewRefresh::~ViewRefresh() {
  if (!thread_.joinable()) return;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  wake_.notify_all();
  thread_.join();
}

void ViewRefresh::call_returned() {
  uint64_t now = wall_ns();
  if (!thread_.joinable()) {
    lifecycle::NoSignalsHere quiet;  // every signal is the sketch's thread's
    thread_ = std::thread([this] { run(); });
  }
  if (now - last_ns_.load() >= interval_ns) refresh(now);
}

void ViewRefresh::refresh(uint64_t now) {
  last_ns_ = now;
  views_.refresh(clock::now_ns());
}

// When the sketch is in a call as the refresh falls due, it refreshes
// itself as the call returns, if anything changed: the thread looks again
// a little later.
void ViewRefresh::run() {
  std::unique_lock<std::mutex> lock(mutex_);
  while (!stop_) {
    uint64_t now = wall_ns(), due = last_ns_.load() + interval_ns;
    wake_.wait_for(lock, std::chrono::nanoseconds(due > now ? due - now : interval_ns / 4));
    if (stop_) break;
    now = wall_ns();
    if (now - last_ns_.load() < interval_ns) continue;
    lock.unlock();
    {
      lifecycle::LibraryIfFree library;
      if (library.held()) refresh(now);
    }
    lock.lock();
  }
}

}  // namespace vexo::sim
