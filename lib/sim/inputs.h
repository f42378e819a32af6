// What a user drives on the simulated board from outside the sketch (the
// web view's buttons and sensor controls): the level an input pin reads,
// and what the sensor measures.
#ifndef VEXO_SIM_INPUTS_H
#define VEXO_SIM_INPUTS_H

#include "sim/readings.h"

namespace vexo::sim {

class BoardInputs {
public:
  virtual ~BoardInputs() = default;
  // The level the user drives an input pin to, or -1 while they have not
  // driven it (it reads its pull).
  virtual int input_drive(int gpio) = 0;
  // What the sensor measures instead of the reading its schedule gives.
  // Asked once per command the part receives, so that a change reaches the
  // next conversion, never one already under way.
  virtual Reading measuring(const Reading &scheduled) = 0;
};

}  // namespace vexo::sim

#endif
