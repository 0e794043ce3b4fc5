// Who is calling the control library. The library is exported through
// system calls, so a user-mode module can call it; such a caller may pass
// only user memory. The console hands an exported function its caller's
// mode in register $k1 (0 for a kernel-mode caller, CALLER_FROM_USER for a
// call from user mode), and its own services check every pointer they are
// given against $k1: while it holds a user caller's mode they refuse kernel
// memory, the module's own record included. An exported function therefore
// takes the caller's mode first, checks the caller's pointers against it,
// runs its body in kernel mode and puts the caller's mode back on return.
// On a host the simulator keeps the same register for each thread.
#pragma once

#include <stdint.h>

using CallerMode = uint32_t;  // $k1 as the console set it for the caller
constexpr CallerMode CALLER_FROM_USER = 0x100000;

extern "C" {

// Returns the caller's mode and switches the calling context to kernel mode
// ($k1 = 0), so that the services called next accept the module's memory.
CallerMode enter_kernel_mode(void);

// Puts the caller's mode back ($k1 = caller).
void restore_caller_mode(CallerMode caller);

// True when all `size` bytes from `address` lie in memory that a caller of
// this mode may hand to the kernel: anything for a kernel-mode caller, user
// memory only for a user-mode one.
bool caller_may_pass(CallerMode caller, const void* address, uint32_t size);

}  // extern "C"

constexpr bool caller_is_user_mode(CallerMode caller) { return (caller & CALLER_FROM_USER) != 0; }
