// The console's rule for who called a function exported through system
// calls. Such a function runs in kernel mode whoever called it; the console
// leaves the caller's mode in register $k1: 0 for a kernel-mode caller, bit
// 20 set for a call that came from user mode. Shifted left by 11 it becomes
// the mask 0x80000000 of kernel memory, which a user-mode caller may not
// hand over, and 0 for a kernel caller, who may hand over anything.
#pragma once

#include <stdint.h>

constexpr uint32_t K1_USER_CALL = 0x100000;

constexpr bool k1_marks_user_call(uint32_t k1) { return (k1 & K1_USER_CALL) != 0; }

// True when `size` bytes from `address` may be taken from the caller that
// $k1 describes: neither the start, the end nor the size reaches into the
// masked half, so a range that wraps around the address space is refused
// too. Computed in 32 bits, as the console's addresses are.
constexpr bool k1_allows_range(uint32_t k1, uint32_t address, uint32_t size) {
  const uint32_t end = address + size;
  return ((address | end | size) & (k1 << 11)) == 0;
}
