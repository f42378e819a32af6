// The moments of a run that whoever shows the board must hear of: the
// simulated board, whose views draw and write at them. The run (run.h)
// has the one observer; the board interface itself carries only pins and
// the bus.
#ifndef VEXO_RUNTIME_RUN_OBSERVER_H
#define VEXO_RUNTIME_RUN_OBSERVER_H

#include <stdint.h>

namespace vexo {

class RunObserver {
public:
  virtual ~RunObserver() = default;
  // A call the sketch made into the library has returned: what it changed
  // is whole (a frame sent, say).
  virtual void call_returned() {}
  // Board time is about to pass by ns: the sketch waits.
  virtual void before_wait(uint64_t ns) { (void)ns; }
  // A library message is about to be written on stderr.
  virtual void before_message() {}
  // The run ends: what is written of the board is finished. Called once.
  virtual void finish() {}
};

}  // namespace vexo

#endif
