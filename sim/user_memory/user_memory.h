// User memory: where user-mode threads (other modules, tests, the command
// line's calls) keep what they pass to the kernel, so the library's check
// of a user caller's pointers has a real region to check against.
#pragma once

#include <cstddef>
#include <memory>
#include <string_view>

namespace sim {

class UserMemory {
 public:
  static constexpr size_t SIZE = 1 << 20;

  UserMemory() : bytes_(new unsigned char[SIZE]) {}

  // Zeroed, 16-byte aligned; aborts the program when the region is full.
  void* alloc(size_t bytes);
  // A copy of `text`, terminated.
  char* string(std::string_view text);
  // Whether all `bytes` from `address` lie in the region.
  bool holds(const void* address, size_t bytes) const;
  // The offset of an address in the region, for the trace; false outside it.
  bool offset_of(const void* address, size_t* offset) const;
  // Frees everything at once.
  void reset() { used_ = 0; }
  // A caller that is done with what it allocated gives it back: everything
  // allocated after the mark is free again. Only for memory nothing refers
  // to any more (the module copies what it keeps into its own record).
  size_t mark() const { return used_; }
  void release(size_t mark) { used_ = mark < used_ ? mark : used_; }

 private:
  std::unique_ptr<unsigned char[]> bytes_;
  size_t used_ = 0;
};

}  // namespace sim
