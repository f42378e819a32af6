// A sketch for the runner's tests: shows what the runner handed over and
// makes the calls that only misuse or the extras reach.
#include <stdio.h>

#include <vexoduino.h>
#include <vexo_devices.h>

void setup() {
  printf("argc=%d\n", lu_argc);
  for (int i = 0; i < lu_argc; ++i) printf("argv[%d]=%s\n", i, lu_argv[i]);
  pinMode(99, OUTPUT);
  pinMode(-1, OUTPUT);
  pinMode(33, OUTPUT);  // header pin numbers
  pinMode(34, OUTPUT);
  digitalWrite(99, HIGH);
  digitalWrite(99, LOW);
  digitalWrite(5, HIGH);
  pinMode(5, 7);
  pinMode(5, INPUT);
  printf("read5=%d\n", digitalRead(5));
  pinMode(6, OUTPUT);
  printf("read6=%d\n", digitalRead(6));
  digitalWrite(6, 42);
  printf("read6=%d\n", digitalRead(6));
  pinMode(3, OUTPUT);  // the I2C lines, before and while the bus is in use
  Wire.begin();
  pinMode(2, OUTPUT);
  delayMicroseconds(250);
  unsigned long us = micros();
  unsigned long ms = millis();
  printf("micros=%lu millis=%lu\n", us, ms);
}

void loop() {
  delay(7);
}
