// The simulator's side of the caller's mode (src/platform/caller.h; the
// console's side is console/platform/caller_console.cpp): the kernel keeps
// $k1 for each thread, and user-mode threads keep what they pass in the
// board's user memory.
#include "platform/caller.h"

#include "sim/board.h"

using sim::Board;

static_assert(sim::K1_USER_CALL == CALLER_FROM_USER, "one bit marks a call from user mode");

namespace {

sim::Thread* calling_thread() { return Board::exists() ? Board::current().kernel().current() : nullptr; }

}  // namespace

extern "C" {

// Every exported function takes its caller's mode first and puts it back
// last, so these two also mark a thread's entry into the module's code and
// its return from it: the loader holds the module to having none inside
// when it unloads, and none entering after.
CallerMode enter_kernel_mode(void) {
  sim::Thread* t = calling_thread();
  if (t == nullptr) return 0;  // module code called straight from the host
  Board::current().loader().enter_module(*t);
  const CallerMode caller = t->k1;
  t->k1 = 0;
  return caller;
}

void restore_caller_mode(CallerMode caller) {
  sim::Thread* t = calling_thread();
  if (t == nullptr) return;
  t->k1 = caller;
  Board::current().loader().leave_module(*t);
}

bool caller_may_pass(CallerMode caller, const void* address, uint32_t size) {
  if (!caller_is_user_mode(caller)) return true;
  return Board::exists() && Board::current().user_memory().holds(address, size);
}

}  // extern "C"
