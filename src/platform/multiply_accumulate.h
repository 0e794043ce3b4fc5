/* Sums of 32 x 32 -> 64-bit products, accumulated in a 64-bit value that on
 * MIPS lives in the HI/LO pair: one multiply-accumulate instruction a
 * product instead of a multiply, a move from HI and an add.
 *
 * The console's CPU has madd and msub, but as SPECIAL-class instructions
 * (opcode 0, function 0x1C and 0x2E); MIPS32 has instructions of the same
 * names in another class (SPECIAL2), which the console's CPU lacks, and no
 * assembler here knows the console's. So the arithmetic is written once and
 * spelled three ways, picked by VORNAX_MAC_ISA:
 *
 *   VORNAX_MAC_CONSOLE   the console image (EABI, MIPS II): each instruction
 *                        a .word with the console's encoding
 *   VORNAX_MAC_MIPS32    32-bit MIPS Linux under qemu: MIPS32 madd and msub
 *   VORNAX_MAC_PORTABLE  anywhere else: the same sums in C
 *
 * Every spelling computes the same bits: an exact 64-bit sum, wrapping
 * modulo 2^64 as HI/LO does. The console build's words are checked by
 * console/check_image.py; the bench's console-CPU harness runs them under
 * qemu as the equivalent MIPS32 instructions.
 *
 * The compiler keeps a sum in HI/LO through straight-line code, one sum
 * after another. Where two sums are independent it may interleave them and
 * move one out to general registers and back (four moves): mac_after makes
 * the second wait for the first. Across a loop's back edge it moves the sum
 * out and back all the same: a sum that matters for cost is written out
 * straight, as the rate converter's windows are.
 *
 * C-compatible: included by libmad's C as well as by the module's C++. */
#ifndef VORNAX_PLATFORM_MULTIPLY_ACCUMULATE_H
#define VORNAX_PLATFORM_MULTIPLY_ACCUMULATE_H

#include <stdint.h>

#define VORNAX_MAC_PORTABLE 0
#define VORNAX_MAC_MIPS32 1
#define VORNAX_MAC_CONSOLE 2

#ifndef VORNAX_MAC_ISA
#if defined(__mips__) && defined(__mips_eabi) && !defined(__mips_isa_rev)
#define VORNAX_MAC_ISA VORNAX_MAC_CONSOLE
#elif defined(__mips__) && defined(__mips_isa_rev) && __mips_isa_rev >= 1 && __mips_isa_rev < 6
#define VORNAX_MAC_ISA VORNAX_MAC_MIPS32
#else
#define VORNAX_MAC_ISA VORNAX_MAC_PORTABLE
#endif
#endif

#define VORNAX_MAC_INLINE static inline __attribute__((always_inline))

#if VORNAX_MAC_ISA == VORNAX_MAC_CONSOLE
/* The assembler learns the numbers of the registers the compiler chose by
 * matching their names ($n, or $fp for register 30), so the compiler keeps
 * its free choice of registers and the word carries them in its rs and rt
 * fields. */
#define VORNAX_MAC_REGISTER_NUMBER(symbol, operand)                                                       \
  symbol " = 32\n\t"                                                                                      \
  ".irp r,0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22,23,24,25,26,27,28,29,30,31\n\t"   \
  ".ifc " operand ",$\\r\n\t" symbol " = \\r\n\t.endif\n\t.endr\n\t"                                     \
  ".ifc " operand ",$fp\n\t" symbol " = 30\n\t.endif\n\t"                                                \
  ".if " symbol " > 31\n\t.error \"not a general register: " operand "\"\n\t.endif\n\t"
#define VORNAX_MAC_CONSOLE_WORD(function, rs, rt)                                                         \
  VORNAX_MAC_REGISTER_NUMBER("__vornax_mac_rs", rs)                                                       \
  VORNAX_MAC_REGISTER_NUMBER("__vornax_mac_rt", rt)                                                       \
  ".word " #function " | (__vornax_mac_rs << 21) | (__vornax_mac_rt << 16)"
/* madd rs, rt: HI/LO += rs * rt (signed); msub rs, rt: HI/LO -= rs * rt. */
#define VORNAX_MAC_MADD(rs, rt) VORNAX_MAC_CONSOLE_WORD(0x1C, rs, rt)
#define VORNAX_MAC_MSUB(rs, rt) VORNAX_MAC_CONSOLE_WORD(0x2E, rs, rt)
#elif VORNAX_MAC_ISA == VORNAX_MAC_MIPS32
#define VORNAX_MAC_MADD(rs, rt) "madd " rs "," rt
#define VORNAX_MAC_MSUB(rs, rt) "msub " rs "," rt
#endif

typedef int64_t mac_t;

/* A sum's first product, a * b. */
VORNAX_MAC_INLINE mac_t mac_start(int32_t a, int32_t b) { return (mac_t)a * b; }

/* sum + a * b. */
VORNAX_MAC_INLINE mac_t mac_add(mac_t sum, int32_t a, int32_t b) {
#if VORNAX_MAC_ISA == VORNAX_MAC_PORTABLE
  return (mac_t)((uint64_t)sum + (uint64_t)((mac_t)a * b));
#else
  __asm__(VORNAX_MAC_MADD("%1", "%2") : "+x"(sum) : "r"(a), "r"(b));
  return sum;
#endif
}

/* sum - a * b. */
VORNAX_MAC_INLINE mac_t mac_sub(mac_t sum, int32_t a, int32_t b) {
#if VORNAX_MAC_ISA == VORNAX_MAC_PORTABLE
  return (mac_t)((uint64_t)sum - (uint64_t)((mac_t)a * b));
#else
  __asm__(VORNAX_MAC_MSUB("%1", "%2") : "+x"(sum) : "r"(a), "r"(b));
  return sum;
#endif
}

/* Bits 63..32 of the sum (on MIPS one move from HI). */
VORNAX_MAC_INLINE int32_t mac_high(mac_t sum) { return (int32_t)(uint32_t)((uint64_t)sum >> 32); }

/* Bits shift + 31..shift of the sum, for 0 < shift < 32: the sum scaled
 * down by 2^shift and truncated (toward minus infinity) to 32 bits. */
VORNAX_MAC_INLINE int32_t mac_shifted(mac_t sum, int shift) {
  return (int32_t)(uint32_t)((uint64_t)sum >> shift);
}

/* `value`, which the compiler is told depends on `done`: a sum started
 * with it waits for the one that gave `done` (see above). Costs nothing. */
VORNAX_MAC_INLINE int32_t mac_after(int32_t value, int32_t done) {
#if VORNAX_MAC_ISA == VORNAX_MAC_PORTABLE
  (void)done;
#else
  __asm__("" : "+r"(value) : "r"(done));
#endif
  return value;
}

#endif
