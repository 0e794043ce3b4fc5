/*
 * A bump allocator over one fixed region: alloc hands out zeroed blocks upward from used_, and
 * holds tells whether a range lies inside it.
 */
#include "sim/user_memory/user_memory.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace sim {

void* UserMemory::alloc(size_t bytes) {
  // Rounds up to a multiple of 16: 1 byte takes 16, 17 take 32.
  const size_t aligned = (bytes + 15) & ~size_t{15};
  if (used_ + aligned > SIZE) {
    std::fprintf(stderr, "vornax-sim: user memory exhausted\n");
    std::abort();
  }
  void* p = bytes_.get() + used_;
  std::memset(p, 0, aligned);
  used_ += aligned;
  return p;
}

char* UserMemory::string(std::string_view text) {
  auto* p = static_cast<char*>(alloc(text.size() + 1));
  std::memcpy(p, text.data(), text.size());
  p[text.size()] = '\0';
  return p;
}

bool UserMemory::holds(const void* address, size_t bytes) const {
  const auto* p = static_cast<const unsigned char*>(address);
  const unsigned char* begin = bytes_.get();
  const unsigned char* end = begin + SIZE;
  // Compares the length with the room left instead of forming p + bytes, which could wrap; p may
  // equal end only for zero bytes.
  return p >= begin && p <= end && bytes <= static_cast<size_t>(end - p);
}

bool UserMemory::offset_of(const void* address, size_t* offset) const {
  if (!holds(address, 0)) return false;
  *offset = static_cast<size_t>(static_cast<const unsigned char*>(address) - bytes_.get());
  return true;
}

}  // namespace sim
