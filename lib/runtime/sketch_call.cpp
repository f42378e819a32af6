#include "runtime/sketch_call.h"

#include "runtime/interrupts.h"
#include "runtime/run.h"

namespace vexo {
namespace {
int depth = 0;  // SketchCalls under way
}

void SketchCall::take_time(bool reads) {
  if (++depth > 1) return;
  Clock &clock = current_run().clock();
  if (reads) clock.reading_made();
  else clock.call_made();
}

SketchCall::~SketchCall() { --depth; }

SketchCall::Interruptible::Interruptible() { interrupts::service(); }

SketchCall::SketchCall(const char *name, std::initializer_list<long> args) : name_(name), at_us_(0) {
  take_time(false);
  current_run().trace().call(name, args);
}

SketchCall::SketchCall(const char *name, const char *text) : name_(name), at_us_(0) {
  take_time(false);
  current_run().trace().call_text(name, text);
}

SketchCall::SketchCall(const char *name, const char *text, size_t length) : name_(name), at_us_(0) {
  take_time(false);
  current_run().trace().call_text(name, text, length);
}

SketchCall::SketchCall(Returning, const char *name, std::initializer_list<long> args, bool reads) : name_(name) {
  take_time(reads);
  at_us_ = current_run().clock().now_us();
  for (long arg : args)
    if (arg_count_ < (int)(sizeof args_ / sizeof args_[0])) args_[arg_count_++] = arg;
}

SketchCall SketchCall::returning(const char *name, std::initializer_list<long> args) {
  return SketchCall(Returning{}, name, args, false);
}

SketchCall SketchCall::reading(const char *name, std::initializer_list<long> args) {
  return SketchCall(Returning{}, name, args, true);
}

void SketchCall::trace_result(long long value) {
  current_run().trace().call_result(at_us_, name_, args_, arg_count_, value);
}
void SketchCall::trace_result(double value) { current_run().trace().call_result(at_us_, name_, value); }

}  // namespace vexo
