// Time from exec to setup(): the sketch prints the monotonic clock as its
// setup() begins; the caller notes the clock just before it execs.
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

#include <vexoduino.h>

void setup() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  printf("%lld\n", ts.tv_sec * 1000000000LL + ts.tv_nsec);
  exit(0);
}

void loop() {}
