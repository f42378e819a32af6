#include "runtime/log.h"

#include <stdarg.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include "runtime/end_waits.h"
#include "runtime/run.h"

namespace vexo {
namespace {

constexpr size_t longest_value = 120;  // bytes of a value shown whole

// Control bytes as C escapes; everything else, UTF-8 too, as it is.
std::string escaped(const std::string &text) {
  std::string out;
  for (unsigned char c : text) {
    if (c >= 0x20 && c != 0x7F) {
      out += (char)c;
      continue;
    }
    static const char hex[] = "0123456789abcdef";
    switch (c) {
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default: out += std::string("\\x") + hex[c >> 4] + hex[c & 15];
    }
  }
  return out;
}

// Where a cut at about `at` falls between two characters of UTF-8 (at most
// three bytes back: past that the text is no UTF-8, and any place will do).
size_t character_boundary(const std::string &text, size_t at) {
  for (int back = 0; back < 3 && at > 0 && at < text.size() && ((unsigned char)text[at] & 0xC0) == 0x80; ++back) --at;
  return at;
}

void vlog(const char *format, va_list args) {
  va_list again;
  va_copy(again, args);
  char small[512];
  int n = vsnprintf(small, sizeof small, format, args);
  std::string message;
  if (n >= 0 && (size_t)n < sizeof small) {
    message.assign(small, (size_t)n);
  } else if (n > 0) {
    message.resize((size_t)n + 1);
    vsnprintf(&message[0], message.size(), format, again);
    message.resize((size_t)n);
  }
  va_end(again);
  std::string line = "libVexoDuino: " + escaped(message) + "\n";
  // A view drawn on stderr gets out of the way first.
  if (RunObserver *o = current_run().observer()) o->before_message();
  // One write, so a line never interleaves with anything else on stderr;
  // as the run ends, a stderr that takes nothing holds it up for 2 s at most.
  write_bounded(STDERR_FILENO, line.data(), line.size());
}

}  // namespace

std::string quoted_value(const std::string &value) {
  std::string shown = value;
  if (shown.size() > longest_value) {
    size_t head = character_boundary(shown, longest_value * 2 / 3);
    size_t tail = character_boundary(shown, shown.size() - longest_value / 3);
    shown = shown.substr(0, head) + "\xe2\x80\xa6" + shown.substr(tail);
  }
  return "\"" + escaped(shown) + "\"";
}

void log_line(const char *format, ...) {
  va_list args;
  va_start(args, format);
  vlog(format, args);
  va_end(args);
}

void LogOnce::operator()(long what, const char *format, ...) {
  if (!said_) said_ = new std::set<long>;
  if (!said_->insert(what).second) return;
  va_list args;
  va_start(args, format);
  vlog(format, args);
  va_end(args);
}

}  // namespace vexo
