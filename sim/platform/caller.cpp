// The simulator's side of the caller check (src/platform/caller.h; the
// console's side is console/platform/caller_console.cpp): the kernel keeps
// each thread's mode, and user-mode threads keep what they pass in the
// board's user memory.
#include "platform/caller.h"

#include "sim/console.h"

using sim::Console;

extern "C" {

bool caller_is_user_mode(void) {
  if (!Console::exists()) return false;
  sim::Thread* t = Console::current().kernel().current();
  return t != nullptr && t->mode == sim::ThreadMode::USER;
}

bool user_memory_holds(const void* address, uint32_t size) {
  return Console::exists() && Console::current().user_memory().holds(address, size);
}

}  // extern "C"
