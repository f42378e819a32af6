// A user's own sketch: blinks an LED on GPIO 4, a quarter second each way.
#include <vexoduino.h>

const int led = 4;

void setup() {
  pinMode(led, OUTPUT);
}

void loop() {
  digitalWrite(led, HIGH);
  delay(250);
  digitalWrite(led, LOW);
  delay(250);
}
