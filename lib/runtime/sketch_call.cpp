#include "runtime/sketch_call.h"

#include "runtime/clock.h"
#include "runtime/interrupts.h"
#include "runtime/trace.h"

namespace vexo {

SketchCall::Interruptible::Interruptible() { interrupts::service(); }

SketchCall::SketchCall(const char *name, std::initializer_list<long> args) : name_(name), at_us_(0) {
  trace::call(name, args);
}

SketchCall::SketchCall(const char *name, const char *text) : name_(name), at_us_(0) {
  trace::call_text(name, text);
}

SketchCall::SketchCall(const char *name, const char *text, size_t length) : name_(name), at_us_(0) {
  trace::call_text(name, text, length);
}

SketchCall::SketchCall(Returning, const char *name, std::initializer_list<long> args)
    : name_(name), at_us_(clock::now_us()) {
  for (long arg : args)
    if (arg_count_ < (int)(sizeof args_ / sizeof args_[0])) args_[arg_count_++] = arg;
}

SketchCall SketchCall::returning(const char *name, std::initializer_list<long> args) {
  return SketchCall(Returning{}, name, args);
}

void SketchCall::trace_result(long long value) { trace::call_result(at_us_, name_, args_, arg_count_, value); }
void SketchCall::trace_result(double value) { trace::call_result(at_us_, name_, value); }

}  // namespace vexo
