#include "runtime/output_file.h"

#include <ctype.h>
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <pthread.h>
#include <signal.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include "runtime/end_waits.h"
#include "runtime/log.h"

namespace vexo {
namespace {

constexpr size_t buffer_size = 1 << 16;
bool some_file_failed = false;

// Why a file cannot be written, as a user would put it.
std::string why(int error_number) {
  switch (error_number) {
    case ENOENT: return "no such folder";
    case EISDIR: return "it is a directory";
    case EACCES:
    case EPERM: return "permission denied";
    case ENOTDIR: return "a part of the path is not a directory";
    case EBADF: return "the descriptor is not open for writing";
    default: {
      std::string text = strerror(error_number);
      if (!text.empty()) text[0] = (char)tolower((unsigned char)text[0]);
      return text;
    }
  }
}

std::string folder_of(const std::string &path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string name_of(const std::string &path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string real_path(const std::string &path) {
  char *real = realpath(path.c_str(), nullptr);
  std::string text = real ? real : "";
  free(real);
  return text;
}

bool all_digits(const std::string &text) {
  return !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
}

// A folder of descriptors, /proc/<pid>/fd or /proc/<pid>/task/<tid>/fd,
// as realpath gives it; *pid is whose they are.
bool is_descriptor_folder(const std::string &folder, long *pid) {
  if (folder.rfind("/proc/", 0) != 0 || folder.size() < 9 || folder.compare(folder.size() - 3, 3, "/fd") != 0)
    return false;
  std::string middle = folder.substr(6, folder.size() - 9);  // "<pid>" or "<pid>/task/<tid>"
  std::string first = middle.substr(0, middle.find('/'));
  if (!all_digits(first)) return false;
  if (first.size() != middle.size()) {
    std::string rest = middle.substr(first.size());
    if (rest.rfind("/task/", 0) != 0 || !all_digits(rest.substr(6))) return false;
  }
  *pid = atol(first.c_str());
  return true;
}

// An open descriptor that takes writes.
bool writable(int fd) {
  int mode = fcntl(fd, F_GETFL);
  return mode != -1 && (mode & O_ACCMODE) != O_RDONLY;
}

bool in_dev(const std::string &real_folder) { return real_folder == "/dev" || real_folder.rfind("/dev/", 0) == 0; }

// The temporary name replace() writes beside target: hidden, marked as
// ours, and short enough for the folder however long the target's name is.
std::string temporary_prefix(const std::string &target) {
  std::string folder = folder_of(target), name = name_of(target);
  long name_max = pathconf(folder.c_str(), _PC_NAME_MAX);
  if (name_max <= 0) name_max = NAME_MAX;
  const std::string mark = ".vexo-";
  size_t room = (size_t)name_max - 1 - mark.size() - 6;
  if (name.size() > room) name.resize(room);
  return (folder == "." && target.find('/') == std::string::npos ? "" : folder + "/") + "." + name + mark;
}

// Removes the temporary files beside target that a killed run left: ours
// by their name and owner, older than this run, and held by no live run
// (each holds its own under flock while it writes it).
long long wall_clock_ns() {
  struct timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  return now.tv_sec * 1000000000LL + now.tv_nsec;
}

void remove_stale_temporaries(const std::string &target, long long started_ns) {
  std::string prefix = temporary_prefix(target), folder = folder_of(target), start = name_of(prefix);
  DIR *dir = opendir(folder.c_str());
  if (!dir) return;
  while (struct dirent *entry = readdir(dir)) {
    std::string name = entry->d_name;
    if (name.size() != start.size() + 6 || name.compare(0, start.size(), start) != 0) continue;
    int fd = openat(dirfd(dir), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat st;
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == geteuid() &&
        st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec < started_ns &&
        flock(fd, LOCK_EX | LOCK_NB) == 0)
      unlinkat(dirfd(dir), name.c_str(), 0);
    close(fd);
  }
  closedir(dir);
}

// The permissions a new file gets: what open(..., 0666) would give it.
mode_t new_file_mode() {
  mode_t mask = umask(0);
  umask(mask);
  return 0666 & ~mask;
}

// A write to a pipe or FIFO whose reader has gone: EPIPE fails that file
// alone, and the SIGPIPE the kernel sends this thread for it is taken back,
// so that it does not end the run as a broken stdout does. The signal is
// blocked around the write (it is thread-directed, so no other thread
// gets it), and taken only if it was not already pending from elsewhere.
int write_to_pipe(int fd, const char *data, size_t size) {
  sigset_t pipe_only, before, pending;
  sigemptyset(&pipe_only);
  sigaddset(&pipe_only, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe_only, &before);
  sigpending(&pending);
  bool was_pending = sigismember(&pending, SIGPIPE);
  int error_number = write_bounded(fd, data, size);
  if (error_number == EPIPE && !was_pending) {
    static const struct timespec now = {0, 0};
    while (sigtimedwait(&pipe_only, nullptr, &now) < 0 && errno == EINTR) {
    }
  }
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  return error_number;
}

}  // namespace

OutputFile::Destination OutputFile::destination_of(const std::string &path) {
  Destination where;
  where.path = path;
  for (int hops = 0; hops < 40; ++hops) {
    std::string folder = real_path(folder_of(where.path));
    long pid;
    if (is_descriptor_folder(folder, &pid)) {
      // Its link reads "pipe:[N]", "socket:[N]" or "<name> (deleted)": no path.
      std::string fd = name_of(where.path);
      where.kind = Destination::descriptor;
      where.path = folder + "/" + fd;
      if (pid == (long)getpid() && all_digits(fd) && fd.size() < 9) where.own_fd = atoi(fd.c_str());
      return where;
    }
    struct stat st;
    if (lstat(where.path.c_str(), &st) != 0) {
      where.kind = in_dev(folder) ? Destination::as_it_is : Destination::absent;
      return where;
    }
    if (!S_ISLNK(st.st_mode)) {
      if (stat(where.path.c_str(), &st) != 0) break;
      where.kind = S_ISREG(st.st_mode) && !in_dev(folder) ? Destination::regular : Destination::as_it_is;
      return where;
    }
    char link[PATH_MAX];
    ssize_t n = readlink(where.path.c_str(), link, sizeof link - 1);
    if (n <= 0) break;
    std::string next(link, (size_t)n);
    size_t slash = where.path.rfind('/');
    if (next[0] != '/' && slash != std::string::npos) next = where.path.substr(0, slash + 1) + next;
    where.path = next;
  }
  where.kind = Destination::absent;  // a loop of links: open() says so
  return where;
}

OutputFile::OutputFile(const char *setting, std::string path, Use use)
    : setting_(setting), path_(std::move(path)), use_(use) {}

OutputFile::~OutputFile() {
  flush();
  if (fd_ >= 0) close(fd_);
}

bool OutputFile::any_failed() { return some_file_failed; }

bool OutputFile::cannot_open(int error_number) {
  // A FIFO's reader waited for as the run ended is given up as a write is.
  const char *given_up = why_given_up(error_number);
  std::string reason = given_up ? given_up : why(error_number);
  // ENOENT from a folder that is there (a file system that makes no files, as /proc).
  struct stat st;
  if (error_number == ENOENT && stat(folder_of(destination_of(path_).path).c_str(), &st) == 0) reason = "no such file";
  error_ = std::string(setting_) + "=" + quoted_value(path_) + ": the file cannot be written: " + reason;
  return false;
}

void OutputFile::fail(int error_number) { fail(error_number, ""); }

void OutputFile::fail(int error_number, const std::string &where) {
  used_ = 0;
  if (failed_) return;
  failed_ = some_file_failed = true;
  const char *given_up = why_given_up(error_number);
  log_line("%s=%s: writing the file failed: %s%s; the rest of it is lost", setting_, quoted_value(path_).c_str(),
           given_up ? given_up : strerror(error_number), where.empty() ? "" : (" (" + where + ")").c_str());
}

// Opens where a stream goes; -1, with errno, when it cannot be.
int OutputFile::open_as_it_is(const Destination &where, int flags) {
  if (where.own_fd < 0) return open_for_writing(where.path.c_str(), flags);
  // Through the descriptor itself: a file it names shares its offset
  // with whatever else writes there (the sketch's printf on stdout).
  if (writable(where.own_fd)) return fcntl(where.own_fd, F_DUPFD_CLOEXEC, 3);
  errno = EBADF;
  return -1;
}

bool OutputFile::open() {
  where_ = destination_of(path_);
  int flags = 0;
  switch (where_.kind) {
    case Destination::descriptor: break;  // as it is: nothing made, nothing cut
    case Destination::regular: flags = O_TRUNC; break;  // O_CREAT would be refused in a sticky folder
    default: flags = O_CREAT | O_TRUNC; break;
  }
  fd_ = open_as_it_is(where_, flags);
  if (fd_ < 0) return cannot_open(errno);
  struct stat st;
  regular_ = (where_.kind == Destination::regular || where_.kind == Destination::absent) && fstat(fd_, &st) == 0 &&
             S_ISREG(st.st_mode);
  buffer_.reset(new char[buffer_size]);
  return true;
}

bool OutputFile::check() {
  where_ = destination_of(path_);
  const std::string &target = where_.path;
  struct stat st;
  if (where_.own_fd >= 0) {
    if (!writable(where_.own_fd) || fstat(where_.own_fd, &st) != 0) return cannot_open(EBADF);
  } else if (stat(target.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return cannot_open(EISDIR);
    if (where_.kind != Destination::regular || use_ == Use::stream) {
      // Opened for writing as it will be, but never cut, nor waiting for
      // a FIFO's reader.
      if (!S_ISREG(st.st_mode)) {
        if (access(target.c_str(), W_OK) != 0) return cannot_open(errno);
      } else {
        int fd = ::open(target.c_str(), O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) return cannot_open(errno);
        close(fd);
      }
    } else if (!check_replaced()) {
      return false;
    }
  } else if (errno != ENOENT) {
    return cannot_open(errno);
  } else {
    // The file is made anew in its folder.
    std::string folder = folder_of(target);
    if (stat(folder.c_str(), &st) != 0) return cannot_open(errno);
    if (!S_ISDIR(st.st_mode)) return cannot_open(ENOTDIR);
    if (access(folder.c_str(), W_OK | X_OK) != 0) return cannot_open(errno);
    id_name_ = name_of(target);
  }
  is_device_ = S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode);
  id_dev_ = st.st_dev;
  id_ino_ = st.st_ino;
  checked_at_ = wall_clock_ns();
  return true;
}

// A regular file replaced by a rename in its folder.
bool OutputFile::check_replaced() {
  const std::string &target = where_.path;
  std::string folder = folder_of(target);
  struct stat file, dir;
  if (stat(target.c_str(), &file) != 0 || stat(folder.c_str(), &dir) != 0) return cannot_open(errno);
  if (access(folder.c_str(), W_OK | X_OK) != 0) return cannot_open(errno);
  // In a sticky folder (/tmp) only the file's owner, the folder's owner
  // or root may rename over it.
  uid_t me = geteuid();
  if ((dir.st_mode & S_ISVTX) && me != 0 && file.st_uid != me && dir.st_uid != me) return cannot_open(EPERM);
  return true;
}

bool OutputFile::same_file_as(const OutputFile &other) const {
  return !is_device_ && !other.is_device_ && id_dev_ == other.id_dev_ && id_ino_ == other.id_ino_ &&
         id_name_ == other.id_name_;
}

bool OutputFile::write_all(int fd, const char *data, size_t size) {
  if (fd != fd_known_) {
    struct stat st;
    fd_known_ = fd;
    fd_is_pipe_ = fstat(fd, &st) == 0 && (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode));
  }
  int error_number = fd_is_pipe_ ? write_to_pipe(fd, data, size) : write_bounded(fd, data, size);
  if (error_number != 0) fail(error_number);
  return error_number == 0;
}

void OutputFile::write(const void *data, size_t size) {
  if (fd_ < 0 || failed_) return;
  if (used_ + size > buffer_size && !flush()) return;
  if (size >= buffer_size) {
    write_all(fd_, (const char *)data, size);
    return;
  }
  memcpy(buffer_.get() + used_, data, size);
  used_ += size;
}

void OutputFile::put(char c) {
  if (fd_ >= 0 && !failed_ && used_ < buffer_size) buffer_[used_++] = c;
  else write(&c, 1);
}

void OutputFile::print(const char *format, ...) {
  if (fd_ < 0 || failed_) return;
  char line[1024];
  va_list args;
  va_start(args, format);
  int n = vsnprintf(line, sizeof line, format, args);
  va_end(args);
  if (n < 0) return;
  if ((size_t)n < sizeof line) {
    write(line, (size_t)n);
    return;
  }
  std::string longer((size_t)n + 1, '\0');
  va_start(args, format);
  vsnprintf(&longer[0], longer.size(), format, args);
  va_end(args);
  write(longer.data(), (size_t)n);
}

bool OutputFile::flush() {
  if (fd_ >= 0 && used_ > 0 && !failed_) {
    write_all(fd_, buffer_.get(), used_);
    used_ = 0;
  }
  return !failed_;
}

bool OutputFile::is_regular() const { return regular_; }

bool OutputFile::write_at(long long offset, const void *data, size_t size) {
  if (fd_ < 0 || failed_) return false;
  for (size_t done = 0; done < size;) {
    ssize_t n = pwrite(fd_, (const char *)data + done, size - done, (off_t)(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      fail(n < 0 ? errno : EIO);
      return false;
    }
    done += (size_t)n;
  }
  return true;
}

bool OutputFile::flush_with_tail(const void *tail, size_t size) {
  if (!flush()) return false;
  if (!is_regular()) return true;
  off_t at = lseek(fd_, 0, SEEK_CUR);
  ssize_t n = at < 0 ? -1 : pwrite(fd_, tail, size, at);
  if (n != (ssize_t)size) fail(n < 0 ? errno : EIO);
  return !failed_;
}

bool OutputFile::replace(const void *data, size_t size) {
  if (failed_) return false;
  if (fd_ < 0) {
    if (where_.path.empty()) where_ = destination_of(path_);
    if (where_.kind == Destination::absent || where_.kind == Destination::regular)
      return replace_regular(where_.path, data, size);
    // Opened once, each content written after the last.
    fd_ = open_as_it_is(where_, 0);
    if (fd_ < 0) {
      fail(errno);
      return false;
    }
  }
  return write_all(fd_, (const char *)data, size);
}

bool OutputFile::replace_regular(const std::string &target, const void *data, size_t size) {
  if (!stale_removed_) {
    stale_removed_ = true;
    remove_stale_temporaries(target, checked_at_ ? checked_at_ : wall_clock_ns());
    struct stat st;
    mode_ = stat(target.c_str(), &st) == 0 ? st.st_mode & 07777 : new_file_mode();
  }
  std::string temporary = temporary_prefix(target) + "XXXXXX";
  int fd = mkostemp(&temporary[0], O_CLOEXEC);
  if (fd < 0) {
    fail(errno);
    return false;
  }
  flock(fd, LOCK_EX);  // it is ours while we write it
  fchmod(fd, mode_);
  bool written = write_all(fd, (const char *)data, size);
  if (written && rename(temporary.c_str(), target.c_str()) != 0) {
    fail(errno);
    written = false;
  }
  if (!written) unlink(temporary.c_str());
  if (close(fd) != 0 && written) {
    fail(errno);
    written = false;
  }
  return written;
}

}  // namespace vexo
