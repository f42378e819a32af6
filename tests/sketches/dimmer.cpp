// A sketch for the tests of the microcontroller habits: a button from
// GPIO 5 to ground on the pin's own pull-up, counted by a FALLING
// interrupt; each press dims the LED on GPIO 13 one PWM step further, and
// says so on Serial.
#include <vexoduino.h>

volatile int presses = 0;
volatile unsigned long pressed_at = 0;
int shown = 0;

void pressed() {
  pressed_at = millis();
  presses = presses + 1;
}

void setup() {
  Serial.begin(115200);
  pinMode(5, INPUT_PULLUP);
  attachInterrupt(digitalPinToInterrupt(5), pressed, FALLING);
  analogWrite(13, 64);
  Serial.print("button ");
  Serial.println(digitalRead(5));
}

void loop() {
  if (presses != shown) {
    shown = presses;
    int duty = 64 + shown % 3 * 64;  // 64, 128, 192, 64, ...
    analogWrite(13, duty);
    Serial.printf("press %d at %lu ms, duty 0x", shown, pressed_at);
    Serial.println(duty, HEX);
  }
  delay(50);
}
