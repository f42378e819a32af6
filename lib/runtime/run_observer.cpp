#include "runtime/run_observer.h"

namespace vexo {
namespace {
RunObserver *current = nullptr;
}

RunObserver *run_observer() { return current; }
void set_run_observer(RunObserver *observer) { current = observer; }

}  // namespace vexo
