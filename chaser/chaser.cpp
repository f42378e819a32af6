// chaser: lights the six LEDs of the LED board one at a time, 100 ms each,
// in the order of header pins 7, 11, 15, 19, 21 and 23, for ever.
#include <vexoduino.h>

void setup() {
  pinMode(bPinTowPin[7], 1);
  pinMode(bPinTowPin[11], 1);
  pinMode(bPinTowPin[15], 1);
  pinMode(bPinTowPin[19], 1);
  pinMode(bPinTowPin[21], 1);
  pinMode(bPinTowPin[23], 1);
  digitalWrite(bPinTowPin[7], 0);
  digitalWrite(bPinTowPin[11], 0);
  digitalWrite(bPinTowPin[15], 0);
  digitalWrite(bPinTowPin[19], 0);
  digitalWrite(bPinTowPin[21], 0);
  digitalWrite(bPinTowPin[23], 0);
}

void loop() {
  digitalWrite(bPinTowPin[7], 1);
  delay(100);
  digitalWrite(bPinTowPin[7], 0);
  digitalWrite(bPinTowPin[11], 1);
  delay(100);
  digitalWrite(bPinTowPin[11], 0);
  digitalWrite(bPinTowPin[15], 1);
  delay(100);
  digitalWrite(bPinTowPin[15], 0);
  digitalWrite(bPinTowPin[19], 1);
  delay(100);
  digitalWrite(bPinTowPin[19], 0);
  digitalWrite(bPinTowPin[21], 1);
  delay(100);
  digitalWrite(bPinTowPin[21], 0);
  digitalWrite(bPinTowPin[23], 1);
  delay(100);
  digitalWrite(bPinTowPin[23], 0);
}
