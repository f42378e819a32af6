/*
 * Turns a setting into a list of trimmed entries, taken from the setting itself or from the file
 * named after a leading '@'. The whole text is read first, within a size limit, and then split at
 * the separator. A read that fails returns before the caller's entries are cleared.
 */
#include "sim/entry_list.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vexo::sim {
namespace {

// "" when read, else why not.
std::string read_bounded(const std::string &path, std::string *text) {
  int fd;
  while ((fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY)) < 0 && errno == EINTR) {
  }
  if (fd < 0) {
    switch (errno) {
      case ENOENT: return "no such file";
      case EACCES:
      case EPERM: return "permission denied";
      case ENOTDIR: return "a part of the path is not a directory";
      default: return strerror(errno);
    }
  }
  struct stat st;
  std::string why;
  if (fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    why = "it is a directory";
  } else {
    char chunk[65536];
    for (;;) {
      ssize_t n = read(fd, chunk, sizeof chunk);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        why = strerror(errno);
        break;
      }
      if (n == 0) break;
      // Tested before the append, so exactly 16 MiB is accepted and one byte more ends the read,
      // even on a source that never ends.
      if (text->size() + (size_t)n > max_script_file_bytes) {
        why = "it is larger than " + std::to_string(max_script_file_bytes >> 20) + " MiB";
        break;
      }
      text->append(chunk, (size_t)n);
    }
  }
  close(fd);
  return why;
}

}  // namespace

std::string trimmed(const std::string &text) {
  // With '\r' among the blanks, lines ending in CRLF lose it.
  const char *blanks = " \t\r";
  size_t first = text.find_first_not_of(blanks);
  if (first == std::string::npos) return "";
  return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

bool read_entry_list(const std::string &setting, std::vector<ListEntry> *entries, std::string *why) {
  bool from_file = !setting.empty() && setting[0] == '@';
  std::string list;
  if (from_file) {
    *why = read_bounded(setting.substr(1), &list);
    if (!why->empty()) return false;
  } else {
    list = setting;
  }
  const char separator = from_file ? '\n' : ';';
  entries->clear();
  size_t line = 0;
  for (size_t start = 0; start <= list.size(); ++line) {
    size_t end = list.find(separator, start);
    if (end == std::string::npos) end = list.size();
    std::string entry = trimmed(list.substr(start, end - start));
    start = end + 1;
    if (entry.empty()) continue;  // a blank line, a trailing ';'
    entries->push_back({entry, from_file ? "line " + std::to_string(line + 1) + ", " : ""});
  }
  return true;
}

}  // namespace vexo::sim
