#include "linux_board/syscalls.h"

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

namespace vexo::linux_board {
namespace {

class Kernel final : public Syscalls {
public:
  int open(const char *path, int flags) override { return ::open(path, flags); }
  int close(int fd) override { return ::close(fd); }
  int ioctl(int fd, unsigned long request, void *arg) override { return ::ioctl(fd, request, arg); }
  long read(int fd, void *buffer, size_t length) override { return ::read(fd, buffer, length); }
  long write(int fd, const void *buffer, size_t length) override { return ::write(fd, buffer, length); }
  int poll(struct pollfd *fds, size_t count, int64_t timeout_ns) override {
    timespec timeout = {(time_t)(timeout_ns / 1000000000), (long)(timeout_ns % 1000000000)};
    return ::ppoll(fds, (nfds_t)count, timeout_ns < 0 ? nullptr : &timeout, nullptr);
  }

  std::vector<std::string> list_directory(const char *path) override {
    std::vector<std::string> names;
    DIR *dir = opendir(path);
    if (!dir) return names;
    while (const dirent *entry = readdir(dir)) names.push_back(entry->d_name);
    closedir(dir);
    return names;
  }

  bool access_of(const char *path, Access *access) override {
    struct stat st;
    if (::stat(path, &st) < 0) return false;
    const passwd *user = getpwuid(st.st_uid);
    const group *owners = getgrgid(st.st_gid);
    access->owner = user ? user->pw_name : std::to_string(st.st_uid);
    access->group = owners ? owners->gr_name : std::to_string(st.st_gid);
    access->mode = st.st_mode;
    return true;
  }

  bool in_group(const char *name) override {
    const group *wanted = getgrnam(name);
    if (!wanted) return false;
    if (getegid() == wanted->gr_gid) return true;
    int count = getgroups(0, nullptr);
    if (count <= 0) return false;
    std::vector<gid_t> groups((size_t)count);
    count = getgroups(count, groups.data());
    for (int i = 0; i < count; ++i)
      if (groups[(size_t)i] == wanted->gr_gid) return true;
    return false;
  }
};

}  // namespace

Syscalls &kernel() {
  static Kernel the_kernel;
  return the_kernel;
}

}  // namespace vexo::linux_board
