// The console side of the caller's mode (src/platform/caller.h): the mode
// comes from register $k1, which the console sets on the way in through a
// system call and which its services check pointers against.
#include "platform/caller.h"

#include "platform/caller_mask.h"

static_assert(K1_USER_CALL == CALLER_FROM_USER, "one bit marks a call from user mode");

extern "C" {

CallerMode enter_kernel_mode(void) {
  uint32_t k1;
  // The clobbers keep every access of the body after the switch.
  asm volatile("move %0, $k1\n\tmove $k1, $zero" : "=r"(k1) : : "memory");
  return k1;
}

void restore_caller_mode(CallerMode caller) {
  asm volatile("move $k1, %0" : : "r"(caller) : "memory");
}

bool caller_may_pass(CallerMode caller, const void* address, uint32_t size) {
  return k1_allows_range(caller, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(address)), size);
}

}  // extern "C"
