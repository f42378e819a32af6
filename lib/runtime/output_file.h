// An output file of the library: the one way the library writes a file for
// the user (VEXO_TRACE, VEXO_VCD, VEXO_PNG, VEXO_I2C_LOG, and any added
// later), so that all of them treat the user's path alike.
//
// A file written as the run goes (a log, a trace):
//
//   OutputFile log("VEXO_SOMETHING_LOG", path);
//   if (!log.check()) stop before setup with log.error();  // touches nothing
//   ... every other setting checked too, then:
//   if (!log.open()) stop before setup with log.error();
//   log.print("%d\n", n);  log.write(bytes, size);  // buffered
//   log.flush();                                     // when the run ends
//
// A file that is written whole, again and again (a picture):
//
//   OutputFile picture("VEXO_SOMETHING_PNG", path, OutputFile::Use::replaced);
//   if (!picture.check()) stop before setup with picture.error();  // touches nothing
//   picture.replace(bytes, size);                                  // each time anew
//
// What every output file does:
// - a device node or a FIFO, anything in /dev, and a descriptor's link
//   (/dev/stdout, /dev/fd/N, /proc/<pid>/fd/N) are opened and written as
//   they are, as streams, never replaced (so /dev/null works, and
//   VEXO_PNG=/dev/stdout sends one picture after another down a pipe); a
//   descriptor of this process is written through that very descriptor,
//   and the text of its link (pipe:[N], a deleted file's name) is never
//   taken for a path; any other symlink is followed, and the link stays;
// - a stream truncates a regular file when it is opened; replace() writes a
//   temporary file in the target's folder (".<name>.vexo-XXXXXX", the name
//   shortened to fit) and renames it over the target, so that a reader sees
//   the old file or the new one, whole; the first replace() removes what a
//   killed run left of its own temporary files there;
// - the first write that fails is said once on stderr, with the setting and
//   the system's reason; nothing more goes to that file, the run goes on,
//   and any_failed() tells the runner so (a run limit then ends with 1);
//   a FIFO whose reader has gone fails so too (EPIPE), its SIGPIPE taken
//   back: only a broken stdout ends the run by SIGPIPE.
#ifndef VEXO_RUNTIME_OUTPUT_FILE_H
#define VEXO_RUNTIME_OUTPUT_FILE_H

#include <stddef.h>

#include <memory>
#include <string>

namespace vexo {

class OutputFile {
public:
  // How the file is written: as a stream, or made anew by replace().
  enum class Use { stream, replaced };

  OutputFile(const char *setting, std::string path, Use use = Use::stream);
  ~OutputFile();
  OutputFile(const OutputFile &) = delete;
  OutputFile &operator=(const OutputFile &) = delete;

  // Opens the file as a stream; false, with error(), when it cannot be.
  bool open();
  bool is_open() const { return fd_ >= 0; }

  // Whether the file can be written the way it will be (opened as a
  // stream, or replaced: the temporary file's name and folder, the rename
  // over another user's file in a sticky folder), touching nothing; false,
  // with error(), when it cannot.
  bool check();

  // 'VEXO_X="path": the file cannot be written: <why>' after a failed
  // open() or check().
  const std::string &error() const { return error_; }

  // After check() of both: whether the two write to one file (a device
  // such as /dev/null takes any number of writers, and is no such file).
  bool same_file_as(const OutputFile &other) const;
  const char *setting() const { return setting_; }
  const std::string &path() const { return path_; }

  // Buffered writes to the stream; nothing once it has failed.
  void write(const void *data, size_t size);
  void put(char c);
  void print(const char *format, ...) __attribute__((format(printf, 2, 3)));
  // Writes out the buffer; false once the file has failed.
  bool flush();
  // Writes out the buffer, and then, in a regular file of its own, tail
  // after it without moving on: the next write goes over it.
  // (A GIF's trailer, so that what is there is a whole file at any time.)
  bool flush_with_tail(const void *tail, size_t size);

  // A regular file of its own (not a descriptor's, nothing in /dev), opened
  // as a stream: one that write_at() can write into.
  bool is_regular() const;
  // Writes data at offset, past the buffer (a header rewritten in place).
  bool write_at(long long offset, const void *data, size_t size);

  // Makes data the whole content of the file.
  bool replace(const void *data, size_t size);

  // Says once on stderr that the file could not be written, for a failure
  // on the caller's side too (a scratch file of its own), and writes
  // nothing more to it.
  void fail(int error_number);
  // The same, for a failure of a scratch file elsewhere: the message says
  // where ("its spool file in /tmp"), so that it names the disk that failed.
  void fail(int error_number, const std::string &where);
  // Whether any output file of this process has failed.
  static bool any_failed();

  // Where the path leads, once its symlinks are followed.
  struct Destination {
    enum Kind {
      absent,       // no file there yet: made in its folder
      regular,      // a regular file outside /dev
      as_it_is,     // a device, a FIFO, anything in /dev: written, never replaced
      descriptor,   // a link of /proc/<pid>/fd (/dev/stdout): opened as it is
    } kind = absent;
    std::string path;  // the file itself, or the descriptor's link
    int own_fd = -1;   // a descriptor of this very process, written through it
  };
  static Destination destination_of(const std::string &path);

private:
  bool cannot_open(int error_number);
  bool check_replaced();
  bool write_all(int fd, const char *data, size_t size);
  static int open_as_it_is(const Destination &where, int flags);
  bool replace_regular(const std::string &target, const void *data, size_t size);

  const char *setting_;
  std::string path_, error_;
  Use use_;
  Destination where_;
  // What check() found the file to be: a device, or which file.
  bool is_device_ = false;
  unsigned long long id_dev_ = 0, id_ino_ = 0;
  std::string id_name_;  // a file not there yet: its name in the folder id_dev_/id_ino_
  bool stale_removed_ = false;
  long long checked_at_ = 0;  // wall clock ns: temporary files older than the run are stale
  unsigned mode_ = 0;    // the permissions a replaced file gets
  int fd_ = -1;
  int fd_known_ = -1;        // the descriptor fd_is_pipe_ is about
  bool fd_is_pipe_ = false;  // a pipe or FIFO: its reader may go away
  bool regular_ = false;     // opened as a regular file of its own
  std::unique_ptr<char[]> buffer_;
  size_t used_ = 0;
  bool failed_ = false;
};

}  // namespace vexo

#endif
