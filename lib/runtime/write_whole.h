// Writes that a signal never cuts short.
#ifndef VEXO_RUNTIME_WRITE_WHOLE_H
#define VEXO_RUNTIME_WRITE_WHOLE_H

#include <stddef.h>

namespace vexo {

// Writes all of data to fd, going on after a short write or a signal (the
// library's signal handlers do not restart calls, so that a wait ends at
// once; a write to a slow terminal or a pipe must not lose its rest to
// them). Returns 0, or the errno of the write that failed (EIO when it
// wrote nothing and said no error). Safe in a signal handler: it calls
// nothing but write(2).
int write_whole(int fd, const void *data, size_t size);

}  // namespace vexo

#endif
