// random, randomSeed and map: the number calls of microcontroller sketches.
#include "vexoduino.h"

#include <limits.h>

#include "runtime/log.h"
#include "runtime/sketch_call.h"

using namespace vexo;

namespace {

// SplitMix64: a small generator whose whole state is one number, so a seed
// gives the same sequence on every build and every board.
uint64_t state = 1;

uint64_t next() {
  uint64_t z = (state += 0x9E3779B97F4A7C15u);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
  return z ^ (z >> 31);
}

// Uniform in 0 to range - 1: draws that would favour the low numbers are
// drawn again.
uint64_t below(uint64_t range) {
  uint64_t limit = UINT64_MAX - UINT64_MAX % range;
  uint64_t x;
  do x = next();
  while (x >= limit);
  return x % range;
}

}  // namespace

long random(long max) {
  SketchCall call = SketchCall::returning("random", {max});
  return call.result(max > 0 ? (long)below((uint64_t)max) : 0L);
}

// Wider ranges than a long holds (LONG_MIN to LONG_MAX) are counted unsigned.
long random(long min, long max) {
  SketchCall call = SketchCall::returning("random", {min, max});
  if (min >= max) return call.result(min);
  uint64_t range = (uint64_t)max - (uint64_t)min;
  return call.result((long)((uint64_t)min + below(range)));
}

void randomSeed(unsigned long seed) {
  SketchCall call("randomSeed", {(long)seed});
  if (seed != 0) state = seed;
}

long map(long x, long in_min, long in_max, long out_min, long out_max) {
  SketchCall call = SketchCall::returning("map", {x, in_min, in_max, out_min, out_max});
  static LogOnce empty_range;
  if (in_min == in_max) {
    empty_range(0, "map(%ld, %ld, %ld, %ld, %ld): the range %ld to %ld is empty; gives %ld", x, in_min, in_max,
                out_min, out_max, in_min, in_max, out_min);
    return call.result(out_min);
  }
  long long span, in_span, out_span, product, scaled;
  bool exact = !__builtin_sub_overflow((long long)x, (long long)in_min, &span) &&
               !__builtin_sub_overflow((long long)in_max, (long long)in_min, &in_span) &&
               !__builtin_sub_overflow((long long)out_max, (long long)out_min, &out_span) &&
               !__builtin_mul_overflow(span, out_span, &product) &&
               !__builtin_add_overflow(product / in_span, (long long)out_min, &scaled) &&
               scaled >= LONG_MIN && scaled <= LONG_MAX;
  if (exact) return call.result((long)scaled);
  // Past 64 bits (a 64-bit long near its ends): in floating point, held to
  // what a long can give.
  long double wide = ((long double)x - in_min) * ((long double)out_max - out_min) / ((long double)in_max - in_min) +
                     out_min;
  return call.result(wide <= (long double)LONG_MIN ? LONG_MIN : wide >= (long double)LONG_MAX ? LONG_MAX : (long)wide);
}
