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
  static constexpr uint64_t interval_ns = 33000000;

  // views hears refresh(); it outlives this.
  explicit ViewRefresh(Observer &views) : views_(views) {}
  ~ViewRefresh();  // the thread ends
  ViewRefresh(const ViewRefresh &) = delete;
  ViewRefresh &operator=(const ViewRefresh &) = delete;

  // On the sketch's thread, as a call returns, holding the library.
  void call_returned();

private:
  void run();
  void refresh(uint64_t wall_ns);  // holding the library

  Observer &views_;
  std::atomic<uint64_t> last_ns_{0};  // real time of the last refresh
  std::thread thread_;
  std::mutex mutex_;  // for stop_
  std::condition_variable wake_;
  bool stop_ = false;
};

}  // namespace vexo::sim

#endif
