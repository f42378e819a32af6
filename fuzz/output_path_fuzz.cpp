// The output files' path handling fed any path, among files of every kind
// (a file, a folder, a FIFO, links to each, a loop of links, a link to a
// descriptor and to /dev/null): check() says yes, or no in one line that
// names the setting, and touches nothing; two checks of one path find the
// same file, a device excepted.
//
// Input: the use (1 byte: bit 0 set for a replaced file), then the path,
// taken inside the folder of fixtures.
#include <fcntl.h>
#include <stdint.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "runtime/log.h"
#include "runtime/output_file.h"

using namespace vexo;

namespace {

std::string fixtures;

void make_fixtures() {
  char folder[] = "/tmp/vexo-output-path-fuzz-XXXXXX";
  if (!mkdtemp(folder)) abort();
  fixtures = folder;
  int fd = open((fixtures + "/file").c_str(), O_WRONLY | O_CREAT, 0644);
  if (fd < 0 || write(fd, "x", 1) != 1) abort();
  close(fd);
  mkdir((fixtures + "/dir").c_str(), 0755);
  mkfifo((fixtures + "/fifo").c_str(), 0644);
  const char *links[][2] = {{"file", "to-file"},       {"dir", "to-dir"},          {"fifo", "to-fifo"},
                            {"loop-b", "loop-a"},      {"loop-a", "loop-b"},       {"/dev/null", "to-null"},
                            {"/dev/stdout", "to-out"}, {"missing/x", "dangling"}, {"to-file", "to-to-file"}};
  for (auto &link : links) symlink(link[0], (fixtures + "/" + link[1]).c_str());
}

void remove_fixtures() { std::filesystem::remove_all(fixtures); }

bool untouched() {
  struct stat st;
  return stat((fixtures + "/file").c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size == 1 &&
         lstat((fixtures + "/fifo").c_str(), &st) == 0 && S_ISFIFO(st.st_mode);
}

bool one_line(const std::string &text) {
  for (unsigned char c : text)
    if (c < 0x20 || c == 0x7F) return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  make_fixtures();
  atexit(remove_fixtures);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 1) return 0;
  OutputFile::Use use = data[0] & 1 ? OutputFile::Use::replaced : OutputFile::Use::stream;
  std::string tail((const char *)data + 1, size - 1);
  if (tail.find('\0') != std::string::npos) return 0;  // no path holds one
  if (tail.find("..") != std::string::npos) return 0;   // the fixtures' folder, and where its links lead
  std::string path = fixtures + "/" + tail;

  std::string shown = quoted_value(path);
  // At most 120 bytes of it (and a character's few more), each escaped
  // as four at most, the ellipsis and the quotes.
  if (!one_line(shown) || shown.front() != '"' || shown.back() != '"' || shown.size() > 4 * 126 + 5) abort();

  OutputFile first("VEXO_PNG", path, use), second("VEXO_GIF", path, use);
  bool ok = first.check();
  if (!ok && (first.error().rfind("VEXO_PNG=\"", 0) != 0 || !one_line(first.error()) ||
              first.error().find("\": the file cannot be written: ") == std::string::npos))
    abort();
  if (ok != second.check()) abort();
  OutputFile::Destination where = OutputFile::destination_of(path);
  if (ok && where.kind != OutputFile::Destination::as_it_is && where.kind != OutputFile::Destination::descriptor &&
      !first.same_file_as(second))
    abort();
  if (!untouched()) abort();
  return 0;
}
