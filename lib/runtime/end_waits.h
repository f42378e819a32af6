// Opening and writing an output file so that the end of a run never waits
// without bound. While the run goes on, a FIFO waits for its reader and a
// full pipe for room, as a shell's redirection would. Once the run is
// ending (an ending signal, the run limit, the finish), each such wait
// lasts at most lifecycle::finish_wait_ms more, and none once a second
// ending signal has come; the file is then given up, with ETIMEDOUT or
// ECANCELED. The waits never block in the kernel, so that they see the end
// coming whichever thread it comes from.
#ifndef VEXO_RUNTIME_END_WAITS_H
#define VEXO_RUNTIME_END_WAITS_H

#include <stddef.h>

namespace vexo {

// open(2) for writing: the descriptor, or -1 with errno.
int open_for_writing(const char *path, int flags);

// Writes all of data to fd: 0, or the error that stopped it.
int write_bounded(int fd, const void *data, size_t size);

// What a user is told of a file given up, or nullptr for another error.
const char *why_given_up(int error_number);

}  // namespace vexo

#endif
