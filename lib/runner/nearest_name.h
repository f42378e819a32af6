// "Did you mean": the known name a mistyped one is closest to.
#ifndef VEXO_RUNNER_NEAREST_NAME_H
#define VEXO_RUNNER_NEAREST_NAME_H

#include <string>
#include <vector>

namespace vexo {

// The name of known nearest to name, letter case aside, when it is at most
// two edits away (a letter left out, added, changed, or two swapped);
// empty when none is.
std::string nearest_name(const std::string &name, const std::vector<const char *> &known);

}  // namespace vexo

#endif
