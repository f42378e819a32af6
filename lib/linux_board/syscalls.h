// The system calls the Linux board makes. The board goes through this seam
// instead of calling libc, so that tests can stand in for the kernel.
#ifndef VEXO_LINUX_BOARD_SYSCALLS_H
#define VEXO_LINUX_BOARD_SYSCALLS_H

#include <stddef.h>
#include <poll.h>
#include <stdint.h>

#include <string>
#include <vector>

namespace vexo::linux_board {

// Each call behaves as its libc namesake: -1 with errno set on failure.
class Syscalls {
public:
  virtual ~Syscalls() = default;
  virtual int open(const char *path, int flags) = 0;
  virtual int close(int fd) = 0;
  virtual int ioctl(int fd, unsigned long request, void *arg) = 0;
  virtual long read(int fd, void *buffer, size_t length) = 0;
  virtual long write(int fd, const void *buffer, size_t length) = 0;
  // ppoll with a timeout in nanoseconds, -1 for none, and no signal mask.
  virtual int poll(pollfd *fds, size_t count, int64_t timeout_ns) = 0;
  // The names in a directory, in no particular order; empty when it cannot
  // be read.
  virtual std::vector<std::string> list_directory(const char *path) = 0;

  // Who a file belongs to, by name, and its mode bits (stat); false when
  // it cannot be looked at.
  struct Access {
    std::string owner, group;
    unsigned mode = 0;
  };
  virtual bool access_of(const char *path, Access *access) = 0;
  // Whether the process is in the group of that name now: its own group or
  // one of its supplementary groups, as the kernel checks them.
  virtual bool in_group(const char *name) = 0;
};

// The seam that goes to the kernel.
Syscalls &kernel();

}  // namespace vexo::linux_board

#endif
