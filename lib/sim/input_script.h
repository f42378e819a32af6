// Input levels scripted by board time (VEXO_INPUTS), as a user would press
// and release buttons: "<ms>:<gpio>=<level>" entries separated by ';', in
// order of time, or "@FILE" naming a file with one a line.
#ifndef VEXO_SIM_INPUT_SCRIPT_H
#define VEXO_SIM_INPUT_SCRIPT_H

#include <stdint.h>

#include <string>
#include <vector>

namespace vexo::sim {

struct InputChange {
  uint64_t at_ns;  // board time
  int gpio;
  bool level;
};

// False, with *error naming VEXO_INPUTS, the bad entry and what is
// accepted, when the script cannot be used.
bool parse_input_script(const std::string &setting, std::vector<InputChange> *changes, std::string *error);

}  // namespace vexo::sim

#endif
