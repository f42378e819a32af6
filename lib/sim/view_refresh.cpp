#include "sim/view_refresh.h"

#include <time.h>

#include "runtime/clock.h"
#include "runtime/lifecycle.h"

namespace vexo::sim {
namespace {

uint32_t wall_us() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return (uint32_t)((uint64_t)ts.tv_sec * 1000000u + (uint64_t)ts.tv_nsec / 1000);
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
  uint32_t now = wall_us();
  if (!thread_.joinable()) {
    lifecycle::NoSignalsHere quiet;  // every signal is the sketch's thread's
    thread_ = std::thread([this] { run(); });
  }
  if ((uint32_t)(now - last_us_.load()) >= interval_us) refresh(now);
}

void ViewRefresh::refresh(uint32_t now) {
  last_us_ = now;
  views_.refresh(clock::now_ns());
}

// When the sketch is in a call as the refresh falls due, it refreshes
// itself as the call returns, if anything changed: the thread looks again
// a little later.
void ViewRefresh::run() {
  std::unique_lock<std::mutex> lock(mutex_);
  while (!stop_) {
    uint32_t since = wall_us() - last_us_.load();
    uint32_t wait_us = since < interval_us ? interval_us - since : interval_us / 4;
    wake_.wait_for(lock, std::chrono::microseconds(wait_us));
    if (stop_) break;
    uint32_t now = wall_us();
    if ((uint32_t)(now - last_us_.load()) < interval_us) continue;
    lock.unlock();
    {
      lifecycle::LibraryIfFree library;
      if (library.held()) refresh(now);
    }
    lock.lock();
  }
}

}  // namespace vexo::sim
