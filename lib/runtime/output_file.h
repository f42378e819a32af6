// An output file of the library: the one way the library writes a file for
// the user (VEXO_TRACE, VEXO_VCD, VEXO_PNG, VEXO_I2C_LOG, and any added
// later), so that all of them treat the user's path alike.
//
// A file written as the run goes (a log, a trace):
//
//   OutputFile log("VEXO_SOMETHING_LOG", path);
//   if (!log.open()) stop before setup with log.error();
//   log.print("%d\n", n);  log.write(bytes, size);  // buffered
//   log.flush();                                     // when the run ends
//
// A file that is written whole, again and again (a picture):
//
//   OutputFile picture("VEXO_SOMETHING_PNG", path);
//   if (!picture.check()) stop before setup with picture.error();  // touches nothing
//   picture.replace(bytes, size);                                  // each time anew
//
// What every output file does:
// - a device node or a FIFO is opened and written as it is, never replaced
//   (so /dev/null works); a symlink is followed, and the link stays;
// - a stream truncates a regular file when it is opened; replace() writes a
//   temporary file in the target's folder and renames it over the target, so
//   that a reader sees the old file or the new one, whole;
// - the first write that fails is said once on stderr, with the setting and
//   the system's reason; nothing more goes to that file, the run goes on,
//   and any_failed() tells the runner so (a run limit then ends with 1).
#ifndef VEXO_RUNTIME_OUTPUT_FILE_H
#define VEXO_RUNTIME_OUTPUT_FILE_H

#include <stddef.h>

#include <memory>
#include <string>

namespace vexo {

class OutputFile {
public:
  OutputFile(const char *setting, std::string path);
  ~OutputFile();
  OutputFile(const OutputFile &) = delete;
  OutputFile &operator=(const OutputFile &) = delete;

  // Opens the file as a stream; false, with error(), when it cannot be.
  bool open();
  bool is_open() const { return fd_ >= 0; }

  // Whether replace() could write the file, touching nothing; false, with
  // error(), when it could not.
  bool check();

  // 'VEXO_X="path": the file cannot be written: <why>' after a failed
  // open() or check().
  const std::string &error() const { return error_; }

  // Buffered writes to the stream; nothing once it has failed.
  void write(const void *data, size_t size);
  void put(char c);
  void print(const char *format, ...) __attribute__((format(printf, 2, 3)));
  // Writes out the buffer; false once the file has failed.
  bool flush();

  // Makes data the whole content of the file.
  bool replace(const void *data, size_t size);

  // Says once on stderr that the file could not be written, for a failure
  // on the caller's side too (a scratch file of its own), and writes
  // nothing more to it.
  void fail(int error_number);
  // Whether any output file of this process has failed.
  static bool any_failed();

private:
  bool cannot_open(int error_number);
  bool write_all(int fd, const char *data, size_t size);
  bool replace_regular(const std::string &target, const void *data, size_t size);

  const char *setting_;
  std::string path_, error_;
  int fd_ = -1;
  std::unique_ptr<char[]> buffer_;
  size_t used_ = 0;
  bool failed_ = false;
};

}  // namespace vexo

#endif
