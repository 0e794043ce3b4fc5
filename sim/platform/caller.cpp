// The simulator's side of the caller check (src/platform/caller.h; the
// console's side is console/platform/caller_console.cpp): the kernel keeps
// each thread's mode, and user-mode threads keep what they pass in the
// board's user memory.
#include "platform/caller.h"

#include "sim/board.h"

using sim::Board;

extern "C" {

bool caller_is_user_mode(void) {
  if (!Board::exists()) return false;
  sim::Thread* t = Board::current().kernel().current();
  return t != nullptr && t->mode == sim::ThreadMode::USER;
}

bool user_memory_holds(const void* address, uint32_t size) {
  return Board::exists() && Board::current().user_memory().holds(address, size);
}

}  // extern "C"
