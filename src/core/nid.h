// NIDs: a console library names each function by the first four bytes of
// the SHA-1 digest of its name, read as a little-endian 32-bit word. The
// digest is computed here at compile time, so no NID is ever typed by hand.
#pragma once

#include <stdint.h>

namespace nid_detail {

constexpr uint32_t rotate_left(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

constexpr uint32_t length_of(const char* s) {
  uint32_t n = 0;
  while (s[n] != '\0') ++n;
  return n;
}

// Byte i of the padded message: the name, 0x80, zeros, then the bit length
// as a big-endian 64-bit number filling the last eight bytes.
constexpr uint8_t padded_byte(const char* s, uint32_t n, uint32_t total, uint32_t i) {
  if (i < n) return static_cast<uint8_t>(s[i]);
  if (i == n) return 0x80;
  if (i + 8 >= total) {
    const uint64_t bits = static_cast<uint64_t>(n) * 8;
    return static_cast<uint8_t>(bits >> (8 * (total - 1 - i)));
  }
  return 0;
}

}  // namespace nid_detail

// First 32 bits of SHA-1(name), little-endian.
constexpr uint32_t nid_of(const char* name) {
  using namespace nid_detail;
  const uint32_t n = length_of(name);
  const uint32_t total = ((n + 8) / 64 + 1) * 64;
  uint32_t h[5] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0};
  for (uint32_t block = 0; block < total; block += 64) {
    uint32_t w[80] = {};
    for (int t = 0; t < 16; ++t) {
      for (int b = 0; b < 4; ++b) {
        w[t] = (w[t] << 8) | padded_byte(name, n, total, block + 4 * t + b);
      }
    }
    for (int t = 16; t < 80; ++t) w[t] = rotate_left(w[t - 3] ^ w[t - 8] ^ w[t - 14] ^ w[t - 16], 1);
    uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4];
    for (int t = 0; t < 80; ++t) {
      uint32_t f = 0, k = 0;
      if (t < 20) {
        f = (b & c) | (~b & d);
        k = 0x5A827999;
      } else if (t < 40) {
        f = b ^ c ^ d;
        k = 0x6ED9EBA1;
      } else if (t < 60) {
        f = (b & c) | (b & d) | (c & d);
        k = 0x8F1BBCDC;
      } else {
        f = b ^ c ^ d;
        k = 0xCA62C1D6;
      }
      const uint32_t next = rotate_left(a, 5) + f + e + k + w[t];
      e = d;
      d = c;
      c = rotate_left(b, 30);
      b = a;
      a = next;
    }
    h[0] += a;
    h[1] += b;
    h[2] += c;
    h[3] += d;
    h[4] += e;
  }
  // The digest's first four bytes are h[0] big-endian; read them little-endian.
  const uint32_t x = h[0];
  return (x >> 24) | ((x >> 8) & 0xFF00) | ((x << 8) & 0xFF0000) | (x << 24);
}

static_assert(nid_of("module_start") == 0xD632ACDB);
static_assert(nid_of("module_stop") == 0xCEE8593C);
static_assert(nid_of("module_info") == 0xF01D73A7);
static_assert(nid_of("sceKernelCreateThread") == 0x446D8DE6);
