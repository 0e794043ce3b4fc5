// What the freestanding console image needs beyond the module's own code:
// the compiler's 64-bit division helpers, and the allocator entry points
// libmad names. Linked from an archive, so only what is referenced is kept.
#include <stddef.h>
#include <stdint.h>

#include "runtime/divide64.h"

using console_runtime::divide_signed;
using console_runtime::divide_unsigned;

namespace {

// A zero divisor stops as the 32-bit division does (-mdivide-breaks).
inline void check_divisor(uint64_t divisor) {
  if (divisor == 0) asm volatile("break 7");
}

}  // namespace

extern "C" {

uint64_t __udivdi3(uint64_t n, uint64_t d) {
  check_divisor(d);
  return divide_unsigned(n, d).quotient;
}

uint64_t __umoddi3(uint64_t n, uint64_t d) {
  check_divisor(d);
  return divide_unsigned(n, d).remainder;
}

int64_t __divdi3(int64_t n, int64_t d) {
  check_divisor(static_cast<uint64_t>(d));
  return static_cast<int64_t>(divide_signed(n, d).quotient);
}

int64_t __moddi3(int64_t n, int64_t d) {
  check_divisor(static_cast<uint64_t>(d));
  return static_cast<int64_t>(divide_signed(n, d).remainder);
}

// The module has no heap. libmad's Layer III decoder allocates its
// reservoir and overlap only when they are missing, and the module lends it
// fixed buffers before decoding, so a refused allocation is never met; if
// it were, libmad reports MAD_ERROR_NOMEM and the frame is skipped.
void* malloc(size_t) { return nullptr; }
void* calloc(size_t, size_t) { return nullptr; }
void free(void*) {}

}  // extern "C"
