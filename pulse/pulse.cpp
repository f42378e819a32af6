// pulse: blinks the LED on library pin 13, lit 500 ms, dark 500 ms, for ever.
#include <vexoduino.h>

int led = 13;

void setup() {
  pinMode(led, 1);
}

void loop() {
  digitalWrite(led, 1);
  delay(500);
  digitalWrite(led, 0);
  delay(500);
}
