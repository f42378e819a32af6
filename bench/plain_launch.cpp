// What exec_bench is measured against: a plain C++ program (the C++
// runtime, no library of ours) that prints the monotonic clock as its
// main() begins, as exec_bench does in setup().
#include <time.h>

#include <cstdio>
#include <string>

int main() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  std::string now = std::to_string(ts.tv_sec * 1000000000LL + ts.tv_nsec);
  std::puts(now.c_str());
  return 0;
}
