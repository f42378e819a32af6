// A call the sketch made into the library: traced (VEXO_TRACE), and marked
// as library work for as long as it runs, so that a signal that comes in
// meanwhile is acted on when it returns. One object at the top of every
// call of the public interface:
//
//   void delay(unsigned int ms) {
//     SketchCall call("delay", {(long)ms});   // traced as it is made
//     ...
//   }
//   unsigned long millis() {
//     SketchCall call = SketchCall::returning("millis");
//     ...
//     return call.result(value);               // traced with its result
//   }
//
// Each call takes its board time (runtime/clock.h) before it acts, and is
// traced at the time it acts: a call that reads time or an input is made
// with SketchCall::reading, and reads once its time has passed.
#ifndef VEXO_RUNTIME_SKETCH_CALL_H
#define VEXO_RUNTIME_SKETCH_CALL_H

#include <stddef.h>
#include <stdint.h>

#include <initializer_list>
#include <type_traits>

#include "runtime/lifecycle.h"

namespace vexo {

class SketchCall {
public:
  // Traced at once: "<board time us> <name> <args...>".
  explicit SketchCall(const char *name, std::initializer_list<long> args = {});
  // Traced at once with a text argument, as the hex of its bytes.
  SketchCall(const char *name, const char *text);
  SketchCall(const char *name, const char *text, size_t length);
  // Traced by result(), with the board time the call was made at.
  static SketchCall returning(const char *name, std::initializer_list<long> args = {});
  // A returning call that reads time or an input.
  static SketchCall reading(const char *name, std::initializer_list<long> args = {});
  ~SketchCall();

  // Traces " = value" and gives value back.
  template <typename T>
  T result(T value) {
    if constexpr (std::is_floating_point_v<T>) trace_result((double)value);
    else trace_result((long long)value);
    return value;
  }

  // The board time a returning call was made at.
  uint64_t at_us() const { return at_us_; }

private:
  struct Returning {};
  SketchCall(Returning, const char *name, std::initializer_list<long> args, bool reads);
  // Counts the call and takes its board time; only the sketch's own calls
  // count, not the library's calls to itself.
  static void take_time(bool reads);
  void trace_result(long long value);
  void trace_result(double value);

  // First: the handlers of edges that came run before the call, as the
  // sketch's own code, with their calls traced in their place.
  struct Interruptible {
    Interruptible();
  } interruptible_;
  lifecycle::LibraryCall in_library_;  // the trace line is library work too
  const char *name_;
  uint64_t at_us_;  // of a returning call
  long args_[5];
  int arg_count_ = 0;
};

}  // namespace vexo

#endif
