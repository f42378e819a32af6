// What one display call costs in wall time: drawText of a line of 16
// characters, and display() of a frame that differs from the last one as a
// frame of ticker does (a digit and the marker). A sketch, so that both go
// through the library exactly as a sketch calls them; run it on the
// virtual clock, where the bus costs board time and no wall time.
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

#include <algorithm>
#include <vector>

#include <vexoduino.h>
#include <vexo_devices.h>

Vexo_Oled oled;

namespace {

long long now_ns() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec * 1000000000LL + ts.tv_nsec;
}

// The median of rounds of count calls, in ns per call.
template <typename Call>
double per_call(int count, Call call) {
  std::vector<double> rounds;
  for (int round = 0; round < 15; ++round) {
    long long t0 = now_ns();
    for (int i = 0; i < count; ++i) call(i);
    rounds.push_back((double)(now_ns() - t0) / count);
  }
  std::sort(rounds.begin(), rounds.end());
  return rounds[rounds.size() / 2];
}

// A frame as ticker draws it for counter c, in fewer calls.
void draw_frame(int c) {
  static char number[8];
  oled.clearDisplay();
  snprintf(number, sizeof number, "%d", c + 1);
  oled.setPos(76, 28);
  oled.drawText(number);
  oled.drawPoint(c, 60, 1);
  oled.drawPoint(c + 2, 62, 1);
}

}  // namespace

void setup() {
  oled.begin();
  double text = per_call(2000, [](int) {
    oled.setPos(0, 16);
    oled.drawText("0123456789abcdef");
  });
  double frame_and_push = per_call(2000, [](int i) {
    draw_frame(i % 126);
    oled.display();
  });
  double frame = per_call(2000, [](int i) { draw_frame(i % 126); });
  printf("drawText, 16 characters: %.0f ns\n", text);
  printf("display(), a ticker-sized change: %.0f ns\n", frame_and_push - frame);
  exit(0);
}

void loop() {}
