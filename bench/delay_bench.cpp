// How late delay() returns, beside a plain nanosleep of the same length and
// beside a loop of 1 ms usleep calls; and how far from its length
// delayMicroseconds() returns, beside nanosleep. A sketch, so that it
// measures the library's calls exactly as a sketch makes them.
#include <algorithm>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>
#include <vector>

#include <vexoduino.h>

namespace {

long long now_ns() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec * 1000000000LL + ts.tv_nsec;
}

void report(const char *what, unsigned length, const char *unit, std::vector<long long> late_ns) {
  std::sort(late_ns.begin(), late_ns.end());
  long long median = late_ns[late_ns.size() / 2];
  long long p99 = late_ns[(late_ns.size() * 99) / 100];
  printf("%-22s %4u %s  median %7.1f us  p99 %7.1f us\n", what, length, unit, median / 1000.0, p99 / 1000.0);
}

void microseconds() {
  const unsigned lengths[] = {1, 10, 100, 1000};
  for (unsigned us : lengths) {
    std::vector<long long> ours, plain;
    for (int i = 0; i < 1000; ++i) {
      long long t0 = now_ns();
      delayMicroseconds(us);
      ours.push_back(now_ns() - t0 - us * 1000LL);

      t0 = now_ns();
      timespec request = {0, (long)us * 1000L};
      nanosleep(&request, nullptr);
      plain.push_back(now_ns() - t0 - us * 1000LL);
    }
    report("delayMicroseconds()", us, "us", ours);
    report("nanosleep()", us, "us", plain);
  }
}

}  // namespace

void setup() {
  const unsigned lengths[] = {1, 10, 100};
  for (unsigned ms : lengths) {
    int samples = ms == 100 ? 50 : 200;
    std::vector<long long> ours, plain, usleeps;
    for (int i = 0; i < samples; ++i) {
      long long t0 = now_ns();
      delay(ms);
      ours.push_back(now_ns() - t0 - ms * 1000000LL);

      t0 = now_ns();
      timespec request = {(time_t)(ms / 1000), (long)(ms % 1000) * 1000000L};
      nanosleep(&request, nullptr);
      plain.push_back(now_ns() - t0 - ms * 1000000LL);

      t0 = now_ns();
      for (unsigned k = 0; k < ms; ++k) usleep(1000);
      usleeps.push_back(now_ns() - t0 - ms * 1000000LL);
    }
    report("delay()", ms, "ms", ours);
    report("nanosleep()", ms, "ms", plain);
    report("loop of usleep(1000)", ms, "ms", usleeps);
  }
  microseconds();
  exit(0);
}

void loop() {}
