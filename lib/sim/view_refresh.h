// Keeps the live views fresh about 30 times a second of real time, for a
// sketch that never waits and one busy with its own code alike: as a
// sketch's call returns, once the interval has passed, and otherwise from a
// thread of its own, which refreshes only while no call is under way and
// never makes the sketch wait. The thread starts with the first call, once
// the board and its observers are made, and is made only for a board with
// a live view.
#ifndef VEXO_SIM_VIEW_REFRESH_H
#define VEXO_SIM_VIEW_REFRESH_H

#include <stdint.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "sim/observer.h"

namespace vexo::sim {

class ViewRefresh {
public:
  static constexpr uint32_t interval_us = 33000;

  // views hears refresh(); it outlives this.
  explicit ViewRefresh(Observer &views) : views_(views) {}
  ~ViewRefresh();  // the thread ends
  ViewRefresh(const ViewRefresh &) = delete;
  ViewRefresh &operator=(const ViewRefresh &) = delete;

  // On the sketch's thread, as a call returns, holding the library.
  void call_returned();

private:
  void run();
  void refresh(uint32_t wall_us);  // holding the library

  Observer &views_;
  // Real time of the last refresh, in microseconds that wrap around (71
  // minutes, far more than an interval): a 32-bit atomic, as ARMv6 has no
  // 64-bit ones.
  std::atomic<uint32_t> last_us_{0};
  std::thread thread_;
  std::mutex mutex_;  // for stop_
  std::condition_variable wake_;
  bool stop_ = false;
};

}  // namespace vexo::sim

#endif
