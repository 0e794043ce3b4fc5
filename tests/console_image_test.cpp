// The plain C++ parts of the console image, run on the host: the caller
// check's address test and the 64-bit division the image carries.
#include <gtest/gtest.h>
#include <stdint.h>

#include "console/platform/caller_mask.h"
#include "console/runtime/divide64.h"

namespace {

constexpr uint32_t USER_K1 = K1_USER_CALL;
constexpr uint32_t KERNEL_K1 = 0;

struct RangeCase {
  const char* what;
  uint32_t k1;
  uint32_t address;
  uint32_t size;
  bool allowed;
};

const RangeCase RANGE_CASES[] = {
    {"user buffer", USER_K1, 0x08804000, 256, true},
    {"user buffer ending one byte short of kernel memory", USER_K1, 0x7FFFFF00, 0xFF, true},
    // The console tests the end address itself, so a range that ends right
    // at the boundary is refused as its own services refuse it.
    {"end address at the boundary", USER_K1, 0x7FFFFF00, 0x100, false},
    {"kernel address", USER_K1, 0x88000000, 4, false},
    {"user start, wrapping around the address space", USER_K1, 0x00001000, 0xFFFFF100, false},
    {"size alone in the kernel half", USER_K1, 0, 0x80000000, false},
    {"empty range at a user address", USER_K1, 0x08800000, 0, true},
    {"kernel caller may pass kernel memory", KERNEL_K1, 0x88000000, 4096, true},
    {"kernel caller, any range", KERNEL_K1, 0xFFFFFF00, 0x200, true},
};

TEST(ConsoleCallerCheck, RangesFollowTheMaskFromK1) {
  for (const RangeCase& c : RANGE_CASES) {
    EXPECT_EQ(k1_allows_range(c.k1, c.address, c.size), c.allowed) << c.what;
  }
}

TEST(ConsoleCallerCheck, UserCallIsBitTwentyOfK1) {
  EXPECT_FALSE(k1_marks_user_call(0));
  EXPECT_TRUE(k1_marks_user_call(0x100000));
  EXPECT_FALSE(k1_marks_user_call(0x80000));  // the neighbouring bit says nothing
}

struct UnsignedCase {
  uint64_t dividend, divisor, quotient, remainder;
};

const UnsignedCase UNSIGNED_CASES[] = {
    {0, 7, 0, 0},
    {6, 7, 0, 6},
    {7, 7, 1, 0},
    {0xFFFFFFFFFFFFFFFFull, 1, 0xFFFFFFFFFFFFFFFFull, 0},
    {0xFFFFFFFFFFFFFFFFull, 0xFFFFFFFFFFFFFFFFull, 1, 0},
    {0xFFFFFFFFFFFFFFFFull, 0x8000000000000000ull, 1, 0x7FFFFFFFFFFFFFFFull},  // divisor's top bit
    {0x8000000000000000ull, 3, 0x2AAAAAAAAAAAAAAAull, 2},
    {0x0000000100000000ull, 0xFFFFFFFFull, 1, 1},  // across the word boundary
    {1000000000000ull, 1000000ull, 1000000ull, 0},
    {0x123456789ABCDEF0ull, 0x0FEDCBA9ull, 0x123456789ABCDEF0ull / 0x0FEDCBA9ull,
     0x123456789ABCDEF0ull % 0x0FEDCBA9ull},
};

TEST(ConsoleDivision, UnsignedQuotientAndRemainder) {
  for (const UnsignedCase& c : UNSIGNED_CASES) {
    const auto r = console_runtime::divide_unsigned(c.dividend, c.divisor);
    EXPECT_EQ(r.quotient, c.quotient) << c.dividend << " / " << c.divisor;
    EXPECT_EQ(r.remainder, c.remainder) << c.dividend << " % " << c.divisor;
  }
}

TEST(ConsoleDivision, SignedTruncatesTowardZero) {
  const struct {
    int64_t dividend, divisor, quotient, remainder;
  } cases[] = {
      {7, 2, 3, 1},   {-7, 2, -3, -1}, {7, -2, -3, 1}, {-7, -2, 3, -1},
      {INT64_MIN, 1, INT64_MIN, 0}, {INT64_MIN, INT64_MAX, -1, -1}, {-1, INT64_MIN, 0, -1},
  };
  for (const auto& c : cases) {
    const auto r = console_runtime::divide_signed(c.dividend, c.divisor);
    EXPECT_EQ(static_cast<int64_t>(r.quotient), c.quotient) << c.dividend << " / " << c.divisor;
    EXPECT_EQ(static_cast<int64_t>(r.remainder), c.remainder) << c.dividend << " % " << c.divisor;
  }
}

}  // namespace
