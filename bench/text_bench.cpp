// The cost of drawing one line of text into the frame: a 16-character line
// of ASCII, of Chinese in GBK (8 full-width characters fill the line) and of
// mixed UTF-8. Prints the median over many rounds, in nanoseconds a line.
#include <stdio.h>
#include <string.h>
#include <time.h>

#include <algorithm>

#include "text/text.h"

using vexo::FrameBytes;
using vexo::text::draw_text;
using vexo::text::Encoding;

namespace {

double now_ns() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec * 1e9 + t.tv_nsec;
}

double median_ns_per_line(const char *text, Encoding encoding) {
  constexpr int rounds = 201, lines = 2000;
  static FrameBytes frame;
  double per_line[rounds];
  for (int round = 0; round < rounds; ++round) {
    memset(frame, 0, sizeof frame);
    double start = now_ns();
    for (int i = 0; i < lines; ++i) {
      int x = 0, y = 16 * (i & 3);
      draw_text(frame, x, y, text, encoding);
    }
    per_line[round] = (now_ns() - start) / lines;
  }
  std::nth_element(per_line, per_line + rounds / 2, per_line + rounds);
  return per_line[rounds / 2];
}

}  // namespace

int main() {
  const struct {
    const char *what;
    const char *text;
    Encoding encoding;
  } lines[] = {
      {"16 ASCII characters", "Position: 123 X!", Encoding::gbk},
      {"the ticker title (GBK)", ">>VexoOLED\xBC\xC6\xCA\xFD<<", Encoding::gbk},
      {"8 Chinese characters (GBK)", "\xC4\xE3\xBA\xC3\xCA\xC0\xBD\xE7\xCE\xBB\xD6\xC3\xBC\xC6\xCA\xFD",
       Encoding::gbk},
      {"16 mixed characters (UTF-8)", "Grüße, мир 你好!", Encoding::utf8},
  };
  for (const auto &line : lines)
    printf("draw_text, %-28s %7.0f ns a line\n", line.what, median_ns_per_line(line.text, line.encoding));
  return 0;
}
