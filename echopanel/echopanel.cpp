// echopanel: shows each command-line argument as one line of text on the
// OLED display, in UTF-8, and exits with status 0.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <vexoduino.h>
#include <vexo_devices.h>

Vexo_Oled oled;
char buf[20];

void setup() {
  sayHello();
  oled.begin();
  oled.setEncoding(1);
  oled.clearDisplay();
  for (int i = 1; i < lu_argc; i++) {
    const char *rest = lu_argv[i];
    size_t left = strlen(rest);
    // What does not fit buf with its line feed goes first in pieces of at
    // most 18 bytes, each cut before a lead byte so no character is split
    // (a run of 18 stray continuation bytes is cut anywhere).
    while (left > 18) {
      size_t n = 18;
      while (n > 0 && ((unsigned char)rest[n] & 0xC0) == 0x80) n--;
      if (n == 0) n = 18;
      snprintf(buf, sizeof buf, "%.*s", (int)n, rest);
      oled.drawText(buf);
      rest += n;
      left -= n;
    }
    sprintf(buf, "%s\n", rest);
    oled.drawText(buf);
    oled.display();
  }
}

void loop() {
  exit(0);
}
