// A sketch for the terminal view's tests that both draws and prints:
// talker LINES MS begins the panel, and in each pass prints LINES numbered
// lines, shows the pass number on the panel and waits MS milliseconds.
#include <stdio.h>
#include <stdlib.h>

#include <vexoduino.h>
#include <vexo_devices.h>

Vexo_Oled oled;
int pass = 0;

void setup() { oled.begin(); }

void loop() {
  int lines = lu_argc > 1 ? atoi(lu_argv[1]) : 1;
  unsigned ms = lu_argc > 2 ? (unsigned)atoi(lu_argv[2]) : 1000;
  ++pass;
  for (int line = 1; line <= lines; ++line) printf("pass %d line %d\n", pass, line);
  char text[20];
  snprintf(text, sizeof text, "pass %d", pass);
  oled.clearDisplay();
  oled.drawText(text);
  oled.display();
  delay(ms);
}
