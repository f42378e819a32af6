#include "sim/terminfo.h"

#include <dlfcn.h>
#include <stdlib.h>

#include "runtime/log.h"

namespace vexo::sim {
namespace {

// ncurses' own soname on Debian (package libtinfo6) and Raspberry Pi OS.
constexpr const char *library = "libtinfo.so.6";

// What the view writes, and the capability that says the terminal has it.
struct Need {
  const char *capability;
  const char *what;
};
constexpr Need needs[] = {
    {"csr", "a scroll region (csr)"},
    {"cup", "cursor addressing (cup)"},
    {"sc", "saving the cursor (sc)"},
    {"rc", "restoring the cursor (rc)"},
};

// The calls of <term.h>, which is not included: its macros (lines,
// columns...) would take over names of ours.
struct Terminfo {
  int (*setupterm)(const char *term, int fd, int *result);
  char *(*tigetstr)(const char *capability);
  void *(*set_curterm)(void *terminal);
  int (*del_curterm)(void *terminal);
};

}  // namespace

std::string terminal_lacks_for_view() {
  const char *term = getenv("TERM");
  if (!term || !*term) return "TERM is not set, so what the terminal can do is unknown: no view";
  std::string name = "TERM=" + quoted_value(term);
  void *handle = dlopen(library, RTLD_LAZY | RTLD_LOCAL);
  Terminfo ti = {};
  if (handle) {
    ti.setupterm = (int (*)(const char *, int, int *))dlsym(handle, "setupterm");
    ti.tigetstr = (char *(*)(const char *))dlsym(handle, "tigetstr");
    ti.set_curterm = (void *(*)(void *))dlsym(handle, "set_curterm");
    ti.del_curterm = (int (*)(void *))dlsym(handle, "del_curterm");
  }
  if (!ti.setupterm || !ti.tigetstr || !ti.set_curterm || !ti.del_curterm) {
    if (handle) dlclose(handle);
    return std::string("the view reads the terminal's abilities with ncurses' terminfo library, ") + library +
           " (Debian package libtinfo6), which cannot be loaded: no view";
  }
  // With a result to fill, setupterm prints nothing; the fd only gives it
  // a size to read, which the view reads itself.
  int result = 0;
  std::string lacks;
  if (ti.setupterm(term, -1, &result) != 0) {
    lacks = result == -1 ? "no terminfo database is found, so what " + name + " can do is unknown: no view"
                         : name + " has no terminfo entry, so what the terminal can do is unknown: no view";
  } else {
    std::string missing;
    for (const Need &need : needs) {
      char *value = ti.tigetstr(need.capability);
      if (value == nullptr || value == (char *)-1) missing += (missing.empty() ? "" : ", ") + std::string(need.what);
    }
    if (!missing.empty()) lacks = name + " lacks " + missing + " in its terminfo entry: no view";
    ti.del_curterm(ti.set_curterm(nullptr));
  }
  // Kept loaded: the library keeps what it read of the database in its
  // own globals, which would be left behind unreachable.
  return lacks;
}

}  // namespace vexo::sim
