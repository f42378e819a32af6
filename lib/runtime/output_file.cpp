#include "runtime/output_file.h"

#include <ctype.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "runtime/lifecycle.h"
#include "runtime/log.h"
#include "runtime/write_whole.h"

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
    default: {
      std::string text = strerror(error_number);
      if (!text.empty()) text[0] = (char)tolower((unsigned char)text[0]);
      return text;
    }
  }
}

// The file a path names once every symlink on the way is followed; a link
// to a file not there yet gives the path the file will have.
std::string target_of(std::string path) {
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st;
    if (lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) break;
    char link[PATH_MAX];
    ssize_t n = readlink(path.c_str(), link, sizeof link - 1);
    if (n <= 0) break;
    std::string next(link, (size_t)n);
    size_t slash = path.rfind('/');
    if (next[0] != '/' && slash != std::string::npos) next = path.substr(0, slash + 1) + next;
    path = next;
  }
  return path;
}

std::string folder_of(const std::string &path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// open(2) for writing; a FIFO waits there for its reader, as a shell's
// redirection does, and an ending signal meanwhile ends the run.
int open_for_writing(const char *path, int flags) {
  int fd;
  while ((fd = ::open(path, O_WRONLY | O_CLOEXEC | O_NOCTTY | flags, 0666)) < 0 && errno == EINTR)
    lifecycle::handle_pending_signal();
  return fd;
}

// The permissions a new file gets: what open(..., 0666) would give it.
mode_t new_file_mode() {
  mode_t mask = umask(0);
  umask(mask);
  return 0666 & ~mask;
}

}  // namespace

OutputFile::OutputFile(const char *setting, std::string path) : setting_(setting), path_(std::move(path)) {}

OutputFile::~OutputFile() {
  flush();
  if (fd_ >= 0) close(fd_);
}

bool OutputFile::any_failed() { return some_file_failed; }

bool OutputFile::cannot_open(int error_number) {
  std::string reason = why(error_number);
  // ENOENT from a folder that is there (a file system that makes no files, as /proc).
  struct stat st;
  if (error_number == ENOENT && stat(folder_of(target_of(path_)).c_str(), &st) == 0) reason = "no such file";
  error_ = std::string(setting_) + "=\"" + path_ + "\": the file cannot be written: " + reason;
  return false;
}

void OutputFile::fail(int error_number) {
  used_ = 0;
  if (failed_) return;
  failed_ = some_file_failed = true;
  log_line("%s=\"%s\": writing the file failed: %s; the rest of it is lost", setting_, path_.c_str(),
           strerror(error_number));
}

bool OutputFile::open() {
  int fd = open_for_writing(path_.c_str(), O_CREAT | O_TRUNC);
  if (fd < 0) return cannot_open(errno);
  fd_ = fd;
  buffer_.reset(new char[buffer_size]);
  return true;
}

bool OutputFile::check() {
  std::string target = target_of(path_);
  struct stat st;
  if (stat(target.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return cannot_open(EISDIR);
    // A device or a FIFO is written as it is.
    if (!S_ISREG(st.st_mode)) return access(target.c_str(), W_OK) == 0 || cannot_open(errno);
  } else if (errno != ENOENT) {
    return cannot_open(errno);
  }
  // The file is made anew in its folder.
  std::string folder = folder_of(target);
  if (stat(folder.c_str(), &st) != 0) return cannot_open(errno);
  if (!S_ISDIR(st.st_mode)) return cannot_open(ENOTDIR);
  if (access(folder.c_str(), W_OK | X_OK) != 0) return cannot_open(errno);
  return true;
}

bool OutputFile::write_all(int fd, const char *data, size_t size) {
  int error_number = write_whole(fd, data, size);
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

bool OutputFile::replace(const void *data, size_t size) {
  if (failed_) return false;
  if (fd_ < 0) {
    std::string target = target_of(path_);
    struct stat st;
    if (stat(target.c_str(), &st) != 0 || S_ISREG(st.st_mode)) return replace_regular(target, data, size);
    // A device or a FIFO: opened once, each content written after the last.
    int fd = open_for_writing(target.c_str(), 0);
    if (fd < 0) {
      fail(errno);
      return false;
    }
    fd_ = fd;
  }
  return write_all(fd_, (const char *)data, size);
}

bool OutputFile::replace_regular(const std::string &target, const void *data, size_t size) {
  std::string temporary = target + ".XXXXXX";
  int fd = mkostemp(&temporary[0], O_CLOEXEC);
  if (fd < 0) {
    fail(errno);
    return false;
  }
  struct stat st;
  fchmod(fd, stat(target.c_str(), &st) == 0 ? st.st_mode & 07777 : new_file_mode());
  bool written = write_all(fd, (const char *)data, size);
  if (close(fd) != 0 && written) {
    fail(errno);
    written = false;
  }
  if (written && rename(temporary.c_str(), target.c_str()) != 0) {
    fail(errno);
    written = false;
  }
  if (!written) unlink(temporary.c_str());
  return written;
}

}  // namespace vexo
