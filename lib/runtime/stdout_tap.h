// What the sketch prints on stdout (printf, puts, Serial), seen by a
// watcher as it leaves (the web view's console). Only a run that asks for
// it has it: stdout then becomes a stream of ours, line-buffered as the
// runner set it, whose every write goes to descriptor 1 at once and is then
// shown to the watcher, so that the bytes, their order and the moment they
// leave are those of the plain stream. (std::cout writes to the plain
// stream, which it took at start: it is not seen.)
#ifndef VEXO_RUNTIME_STDOUT_TAP_H
#define VEXO_RUNTIME_STDOUT_TAP_H

#include <stddef.h>

namespace vexo::stdout_tap {

using Watcher = void (*)(void *context, const char *bytes, size_t size);

// false when the stream cannot be made: stdout stays as it was.
bool install(Watcher watcher, void *context);
// The watcher sees no more, once what is buffered has left. (The stream
// stays ours, writing to descriptor 1 alone: a thread may be using it.)
void remove();

}  // namespace vexo::stdout_tap

#endif
