#include "linux_board/syscalls.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace vexo::linux_board {
namespace {

class Kernel final : public Syscalls {
public:
  int open(const char *path, int flags) override { return ::open(path, flags); }
  int close(int fd) override { return ::close(fd); }
  int ioctl(int fd, unsigned long request, void *arg) override { return ::ioctl(fd, request, arg); }
  long read(int fd, void *buffer, size_t length) override { return ::read(fd, buffer, length); }

  std::vector<std::string> list_directory(const char *path) override {
    std::vector<std::string> names;
    DIR *dir = opendir(path);
    if (!dir) return names;
    while (const dirent *entry = readdir(dir)) names.push_back(entry->d_name);
    closedir(dir);
    return names;
  }
};

}  // namespace

Syscalls &kernel() {
  static Kernel the_kernel;
  return the_kernel;
}

}  // namespace vexo::linux_board
