// A sketch for the web view's tests: a button on GPIO 5, its level printed
// whenever it changes and shown on the LED of GPIO 6.
#include <stdio.h>

#include <vexoduino.h>

int last = -1;

void setup() {
  pinMode(5, INPUT);
  pinMode(6, OUTPUT);
}

void loop() {
  int level = digitalRead(5);
  if (level != last) {
    printf("gpio5=%d\n", level);
    digitalWrite(6, level);
    last = level;
  }
  delay(20);
}
