// Who is calling the control library. The library is exported through
// system calls, so a user-mode module can call it; such a caller may pass
// only user memory. On the console the caller's mode comes from the
// processor; on a host the simulator keeps it for each thread.
#pragma once

#include <stdint.h>

extern "C" {

// True when the control-library function running now was called from a
// user-mode thread.
bool caller_is_user_mode(void);

// True when all `size` bytes from `address` lie in memory that a user-mode
// caller may hand to the kernel.
bool user_memory_holds(const void* address, uint32_t size);

}  // extern "C"
