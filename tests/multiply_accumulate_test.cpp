// The multiply-accumulate arithmetic gives the same bits in every build: C
// on the host, MIPS32 madd/msub in the mipsel build under qemu (the same
// tests run there). The console's spelling of the instructions is checked in
// its image (console/check_image.py), and the bench's console-CPU harness
// compares its samples with the host's.
#include <gtest/gtest.h>
#include <stdint.h>

#include "platform/multiply_accumulate.h"

namespace {

constexpr int32_t MIN32 = INT32_MIN;
constexpr int32_t MAX32 = INT32_MAX;

struct Step {
  bool subtract;
  int32_t a, b;
};

struct SumCase {
  const char* what;
  int32_t a0, b0;  // the first product
  Step steps[3];
  int steps_used;
  uint64_t sum;  // worked out by hand
};

const SumCase SUM_CASES[] = {
    {"one product", -3, 7, {}, 0, static_cast<uint64_t>(-21)},
    {"largest product", MIN32, MIN32, {}, 0, 0x4000000000000000ull},
    {"most negative product", MIN32, MAX32, {}, 0, 0xC000000080000000ull},
    {"sum of the largest products wraps as HI/LO does", MIN32, MIN32,
     {{false, MIN32, MIN32}, {false, MIN32, MIN32}}, 2, 0xC000000000000000ull},
    {"subtracting below the most negative wraps", MIN32, MAX32, {{true, MIN32, MIN32}, {true, MIN32, MIN32}}, 2,
     0x4000000080000000ull},
    {"a carry from LO into HI", MAX32, 2, {{false, MAX32, 2}, {false, 4, 1}}, 2, 0x0000000200000000ull},
    {"a borrow from HI into LO", 1, 1, {{true, 2, 1}}, 1, 0xFFFFFFFFFFFFFFFFull},
    {"adds and subtracts cancel", 123456789, -987654321,
     {{true, 123456789, -987654321}, {false, -1, -1}, {true, 1, 1}}, 3, 0},
};

TEST(MultiplyAccumulate, SumsAreExactModulo64Bits) {
  for (const SumCase& c : SUM_CASES) {
    mac_t sum = mac_start(c.a0, c.b0);
    for (int i = 0; i < c.steps_used; ++i) {
      const Step& s = c.steps[i];
      sum = s.subtract ? mac_sub(sum, s.a, s.b) : mac_add(sum, s.a, s.b);
    }
    EXPECT_EQ(static_cast<uint64_t>(sum), c.sum) << c.what;
    EXPECT_EQ(mac_high(sum), static_cast<int32_t>(c.sum >> 32)) << c.what;
    for (int shift : {1, 4, 16, 28, 31}) {
      EXPECT_EQ(mac_shifted(sum, shift), static_cast<int32_t>(static_cast<uint32_t>(c.sum >> shift)))
          << c.what << ", shift " << shift;
    }
  }
}

// Full-range values, reproducible everywhere.
struct Values {
  int32_t x[64];
  int16_t w16[64];
  int32_t w32[64];
  Values() {
    uint32_t s = 0x2545F491u;
    for (int i = 0; i < 64; ++i) {
      s ^= s << 13, s ^= s >> 17, s ^= s << 5;
      x[i] = static_cast<int32_t>(s);
      s ^= s << 13, s ^= s >> 17, s ^= s << 5;
      w32[i] = static_cast<int32_t>(s);
      w16[i] = static_cast<int16_t>(s >> 16);
    }
  }
};

// sum + x[0] * w[0] + x[1] * w[1] + ... over `count` products.
template <class Weight>
mac_t dot(mac_t sum, const int32_t* x, const Weight* w, int count) {
  for (int i = 0; i < count; ++i) sum = mac_add(sum, x[i], w[i]);
  return sum;
}

// Literal results, worked out once: a build whose instructions computed
// something else (another encoding, a lost carry) fails here on its own.
TEST(MultiplyAccumulate, SameBitsInEveryBuild) {
  const Values v;
  EXPECT_EQ(static_cast<uint64_t>(dot(0, v.x, v.w16, 64)), 0xFFFFC049E2D6C756ull);
  EXPECT_EQ(static_cast<uint64_t>(dot(0, v.x, v.w32, 64)), 0xC04984847B4B03F7ull);
  EXPECT_EQ(static_cast<uint64_t>(dot(mac_start(MIN32, MIN32), v.x, v.w32, 64)), 0x004984847B4B03F7ull);
}

}  // namespace
