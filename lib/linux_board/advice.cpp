#include "linux_board/advice.h"

#include <stdio.h>

namespace vexo::linux_board {

std::string join_group(const std::string &group) {
  return "add your user to the " + group + " group: sudo usermod -aG " + group + " $USER, then log in again";
}

std::string no_permission(Syscalls &sys, const std::string &path, const std::string &group) {
  std::string problem = "no permission to open " + path;
  Syscalls::Access access;
  if (!sys.in_group(group.c_str()) || !sys.access_of(path.c_str(), &access))
    return problem + "; " + join_group(group);
  char mode[8];
  snprintf(mode, sizeof mode, "%04o", access.mode & 07777);
  return problem + ": it belongs to " + access.owner + ":" + access.group + " with mode " + mode +
         ", and you are in the " + group + " group already; give it to the group: sudo chgrp " + group + " " + path +
         " && sudo chmod g+rw " + path;
}

}  // namespace vexo::linux_board
