// A sketch for the tests of how a run ends, busy with code of its own.
//   busy work   draws, lights a LED, allocates and prints, pass after pass
//   busy spin   never calls the library again after setup
//   busy oom    the library's next allocation after setup fails
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <new>
#include <vector>

#include <vexo_devices.h>
#include <vexoduino.h>

namespace {

Vexo_Oled oled;
const char *mode = "work";
bool fail_next_allocation = false;
unsigned long pass = 0;

}  // namespace

// As the standard one, but it fails once when asked to: a library that runs
// out of memory in a call.
void *operator new(size_t size) {
  for (;;) {
    void *p = nullptr;
    if (fail_next_allocation) fail_next_allocation = false;
    else p = malloc(size ? size : 1);
    if (p) return p;
    std::new_handler handler = std::get_new_handler();
    if (!handler) throw std::bad_alloc();
    handler();
  }
}
void operator delete(void *p) noexcept { free(p); }
void operator delete(void *p, size_t) noexcept { free(p); }

void setup() {
  if (lu_argc > 1) mode = lu_argv[1];
  oled.begin();
  pinMode(4, OUTPUT);
  printf("busy %s\n", mode);
  if (strcmp(mode, "oom") == 0) {
    fail_next_allocation = true;
    oled.begin();
    printf("still running\n");
  }
}

void loop() {
  if (strcmp(mode, "spin") == 0)
    for (volatile unsigned long n = 0;; n = n + 1) {
    }
  char line[32];
  snprintf(line, sizeof line, "pass %lu", ++pass);
  oled.clearDisplay();
  oled.drawText(line);
  oled.drawPoint((unsigned char)(pass % 128), 60, 1);
  oled.display();
  digitalWrite(4, pass & 1);
  // Work of its own, mostly in the allocator.
  std::vector<void *> blocks;
  for (int i = 0; i < 20000; ++i) {
    blocks.push_back(malloc((size_t)(1 + (pass * 7 + (unsigned long)i * 37) % 2000)));
    if (i % 3 == 0) {
      free(blocks.back());
      blocks.pop_back();
    }
  }
  for (void *block : blocks) free(block);
  printf("%s %zu\n", line, blocks.size());
  if (pass % 8 == 0) delay(1);
}
