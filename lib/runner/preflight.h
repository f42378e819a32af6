// Every setting checked before the run touches anything: a run that cannot
// start leaves each file as it was. Each check only looks (stat, access, a
// parse); nothing is opened for writing, made or cut until all have passed.
#ifndef VEXO_RUNNER_PREFLIGHT_H
#define VEXO_RUNNER_PREFLIGHT_H

#include <string>
#include <vector>

#include "runner/config.h"

namespace vexo::runner {

// The output files by the settings that name them, in the order they are
// checked; off ones have an empty path.
struct NamedOutput {
  const char *setting;
  const std::string *path;
  bool replaced;  // made anew each time (a picture), else written as a stream
};
std::vector<NamedOutput> outputs_of(const Config &config);

// One line saying what cannot be used, or "" when the run can start.
std::string first_problem(const Config &config);

}  // namespace vexo::runner

#endif
