// A sketch of your own: blinks an LED on GPIO 4 (header pin 7), a quarter
// second each way. The library supplies main: it runs setup() once, then
// loop() again and again.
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
