// A six-LED sweep paced by millis() alone, as a newcomer writes it: it never
// waits. With an argument "spin" it lights GPIO 13 and then spends the run
// in its own code, calling the library no more; with "dim" it keeps GPIO 13
// lit 900 us and dark 400 us of every 1.3 ms, paced by micros().
#include <string.h>

#include <vexoduino.h>

static const int leds[6] = {4, 17, 22, 10, 9, 11};
static unsigned long last = 0;
static int lit = 0;

void setup() {
  if (lu_argc > 1 && strcmp(lu_argv[1], "spin") == 0) {
    pinMode(13, OUTPUT);
    digitalWrite(13, HIGH);
    for (;;) {
    }
  }
  if (lu_argc > 1 && strcmp(lu_argv[1], "dim") == 0) {
    pinMode(13, OUTPUT);
    for (;;) {
      unsigned long start = micros();
      digitalWrite(13, HIGH);
      while (micros() - start < 900) {
      }
      digitalWrite(13, LOW);
      while (micros() - start < 1300) {
      }
    }
  }
  for (int pin : leds) pinMode(pin, OUTPUT);
  digitalWrite(leds[0], HIGH);
}

void loop() {
  if (millis() - last >= 80) {
    last += 80;
    digitalWrite(leds[lit], LOW);
    lit = (lit + 1) % 6;
    digitalWrite(leds[lit], HIGH);
  }
}
