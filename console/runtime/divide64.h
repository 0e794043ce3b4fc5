// 64-bit division for the console image. The CPU divides 32-bit words only,
// and the host's libgcc cannot be linked into an EABI image, so the image
// carries its own long division. Plain C++ with no 64-bit shifts by a
// variable amount and no division, so that compiling it for the console
// calls no helper of its own; tested on the host.
#pragma once

#include <stdint.h>

namespace console_runtime {

struct Division64 {
  uint64_t quotient;
  uint64_t remainder;
};

// Unsigned long division, one quotient bit at a time. A zero divisor gives
// an all-ones quotient and the dividend as remainder (the console entry
// points stop at `break` before that).
constexpr Division64 divide_unsigned(uint64_t dividend, uint64_t divisor) {
  if (divisor == 0) return {~uint64_t{0}, dividend};
  if (dividend < divisor) return {0, dividend};
  // With the divisor's top bit set the quotient is 1, and the running
  // remainder below could not be doubled without losing its top bit.
  if ((divisor >> 63) != 0) return {1, dividend - divisor};
  const uint32_t words[2] = {static_cast<uint32_t>(dividend >> 32), static_cast<uint32_t>(dividend)};
  uint32_t quotient[2] = {0, 0};
  uint64_t remainder = 0;
  for (int w = 0; w < 2; ++w) {
    for (int bit = 31; bit >= 0; --bit) {
      remainder = (remainder << 1) | ((words[w] >> bit) & 1u);
      if (remainder >= divisor) {
        remainder -= divisor;
        quotient[w] |= 1u << bit;
      }
    }
  }
  return {(static_cast<uint64_t>(quotient[0]) << 32) | quotient[1], remainder};
}

// Signed division truncates toward zero; the remainder takes the
// dividend's sign, as C++ requires.
constexpr Division64 divide_signed(int64_t dividend, int64_t divisor) {
  const bool negative_dividend = dividend < 0;
  const bool negative_divisor = divisor < 0;
  const uint64_t n = negative_dividend ? 0 - static_cast<uint64_t>(dividend) : static_cast<uint64_t>(dividend);
  const uint64_t d = negative_divisor ? 0 - static_cast<uint64_t>(divisor) : static_cast<uint64_t>(divisor);
  Division64 r = divide_unsigned(n, d);
  if (negative_dividend != negative_divisor) r.quotient = 0 - r.quotient;
  if (negative_dividend) r.remainder = 0 - r.remainder;
  return r;
}

}  // namespace console_runtime
