// Whether the terminal that TERM names can carry the terminal view, as its
// terminfo entry says. The view needs a scroll region (csr), cursor
// addressing (cup) and a saved cursor (sc, rc); a name alone ("dumb",
// "xterm") says nothing certain. The entry is read with ncurses' terminfo
// library, libtinfo, which is loaded here, when a view may start, and
// never otherwise.
#ifndef VEXO_SIM_TERMINFO_H
#define VEXO_SIM_TERMINFO_H

#include <string>

namespace vexo::sim {

// Empty when the terminal has all the view needs; otherwise why it cannot
// carry the view, as a message.
std::string terminal_lacks_for_view();

}  // namespace vexo::sim

#endif
