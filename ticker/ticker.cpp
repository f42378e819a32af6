// ticker: a title, a position number from 1 to 126 and a small X that steps
// one column to the right on every frame, on the OLED display.
#include <stdio.h>

#include <vexoduino.h>
#include <vexo_devices.h>

Vexo_Oled oled;
char buf[20];
int c = 0;

void setup() {
  sayHello();
  oled.begin();
  oled.display();
  delay(1000);
}

void loop() {
  oled.clearDisplay();
  oled.drawText(">>VexoOLED\xBC\xC6\xCA\xFD<<");  // ">>VexoOLED计数<<" in GBK
  sprintf(buf, "\xCE\xBB\xD6\xC3\xA3\xBA%d", c + 1);  // "位置：%d" in GBK
  oled.setPos(28, 28);
  oled.drawText(buf);
  oled.drawPoint(c, 60, 1);
  oled.drawPoint(c + 2, 60, 1);
  oled.drawPoint(c + 1, 61, 1);
  oled.drawPoint(c, 62, 1);
  oled.drawPoint(c + 2, 62, 1);
  c = c + 1;
  if (c > 125) c = 0;
  oled.display();
  delay(10);
}
