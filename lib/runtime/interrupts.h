// Where the sketch's interrupt handlers run: on its own thread, at the
// start of each call it makes into the library and during its waits, never
// in the middle of its own code. The pins layer, which keeps the handlers,
// sets the service once a handler is attached; until then this costs a
// call nothing.
#ifndef VEXO_RUNTIME_INTERRUPTS_H
#define VEXO_RUNTIME_INTERRUPTS_H

namespace vexo::interrupts {

// Runs the handlers of the edges waiting; true when it ran any.
using Service = bool (*)();
void set_service(Service service);

// Runs the handlers of the edges that came; nothing while one runs
// already. True when a handler ran (and board time may have moved).
bool service();

}  // namespace vexo::interrupts

#endif
