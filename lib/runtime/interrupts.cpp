/*
 * Holds one replaceable callback and runs it without nesting.
 */
#include "runtime/interrupts.h"

namespace vexo::interrupts {
namespace {

Service the_service = nullptr;
bool serving = false;

}  // namespace

void set_service(Service service) { the_service = service; }

bool service() {
  if (!the_service || serving) return false;
  // A library call made by a handler re-enters here and returns false.
  serving = true;
  bool ran = the_service();
  serving = false;
  return ran;
}

}  // namespace vexo::interrupts
