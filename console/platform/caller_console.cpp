// The console side of the caller check (src/platform/caller.h): the mode of
// the caller comes from register $k1, which the console sets on the way in
// through a system call.
#include "platform/caller.h"

#include "platform/caller_mask.h"

namespace {

inline uint32_t read_k1() {
  uint32_t k1;
  asm volatile("move %0, $k1" : "=r"(k1));
  return k1;
}

}  // namespace

extern "C" {

bool caller_is_user_mode(void) { return k1_marks_user_call(read_k1()); }

bool user_memory_holds(const void* address, uint32_t size) {
  return k1_allows_range(read_k1(), static_cast<uint32_t>(reinterpret_cast<uintptr_t>(address)), size);
}

}  // extern "C"
